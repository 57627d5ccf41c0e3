#!/usr/bin/env bash
# Ready time of the launcher window on an up-to-date client of 3,200 files and
# 820 MiB served on loopback, beside a bare WebKitGTK window's first paint and
# the harness's start_download, with the memory of each. The generated client
# lives in a temporary folder (or --work DIR) and is removed afterwards.
# Usage: bench/ready/run.sh [build-dir] [bench_ready.py options]
# The build folder (default build-bench-ready) gets the test build of the
# launcher, configured for the benchmark's own server.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench-ready}"
shift || true

source "$root/scripts/cache_env.sh"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher_args[@]}" >/dev/null
fi
cmake --build "$build" --target brenvik-launcher-e2e launcher_harness -j4 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -o "$work/first_paint" "$root/bench/startup/first_paint.cpp" -lX11
g++ -std=c++20 -O2 -o "$work/bare_webview" "$root/bench/startup/bare_webview.cpp" \
  $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

python3 "$here/bench_ready.py" --launcher "$build/tests/e2e/brenvik-launcher-e2e" \
  --harness "$build/tests/harness/launcher_harness" --first-paint "$work/first_paint" --bare "$work/bare_webview" \
  --config-out "$build/tests/e2e/launcher-config.json" --build "$build" "$@"
