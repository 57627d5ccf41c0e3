#!/usr/bin/env bash
# Full start_download through the headless harness against curl + unzip +
# md5sum over a generated client of 3,000 files and 800 MiB served from
# loopback. Usage: bench/update/run.sh [build-dir] [bench_update.py options]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_target.sh"
root="$bench_root"
build="${1:-$root/build-bench}"
shift || true

bench_build "$build" launcher_harness -DCMAKE_BUILD_TYPE=Release
exec python3 "$root/bench/update/bench_update.py" "$build/tests/harness/launcher_harness" "$@"
