#!/usr/bin/env bash
# Full start_download through the headless harness against curl + unzip +
# md5sum over a generated client of 3,200 files and 640 MiB served from
# loopback. Usage: bench/update/run.sh [build-dir] [bench_update.py options]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-bench}"
shift || true

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DLAUNCHER_BUILD_WINDOW=OFF -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" --target launcher_harness -j4 > /dev/null
exec python3 "$root/bench/update/bench_update.py" "$build/tests/harness/launcher_harness" "$@"
