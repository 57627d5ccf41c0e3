#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); JOBS compiles at once (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/cache_env.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "${launcher_args[@]}" "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
