#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
# One code style: a file the formatter would change fails the run before anything is built.
bash "$root/scripts/check_format.sh"
bash "$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
# Then the core, the harness and their tests as Windows programs, under Wine.
bash "$root/scripts/windows/test.sh"
