#!/usr/bin/env bash
# Sets up, builds and opens the launcher window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/program/brenvik-launcher" "$@"
