#!/usr/bin/env bash
# Cross-builds the launcher for Windows (the window program brenvik-launcher.exe, the core, the headless harness and
# their tests) and runs the tests under Wine.
#   scripts/windows/test.sh [ctest arguments...]
# The staged libraries and the WebView2 SDK live in the machine's cache (scripts/cache_env.sh), kept while their
# inputs are unchanged; the Wine prefix (windows-wine/) and the build tree (windows/) beside the Linux build in
# $BUILD_DIR (build/). The page and the icons are made on the build host (Node, Python), as in the Linux build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
tree="$build/windows"
source "$root/scripts/cache_env.sh"
jobs="$(nproc)"
((jobs > 4)) && jobs=4

deps="$(bash "$root/scripts/windows/build_deps.sh" "$LAUNCHER_CACHE" | tail -n 1)"

# The web-view backend: WebView2 on Microsoft's SDK, restored into the machine's cache.
sdk="$(bash "$root/scripts/windows/webview2_sdk.sh" "$LAUNCHER_CACHE" | tail -n 1)"
backend_args=(-DLAUNCHER_WEB_VIEW_BACKEND=webview2 -DLAUNCHER_WEBVIEW2_SDK="$sdk")

export WINEPREFIX="$build/windows-wine" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One Wine server for the whole run, started before the build so that test discovery does not wait for it.
wineserver -p 2>/dev/null || true  # one may already run for this prefix
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot --init >/dev/null 2>&1 || true

# Release by default: no debug information in the static test programs, which keeps them small and quick to link.
# The window program is named on: an older build tree may hold it off in its cache.
cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DLAUNCHER_WINDOWS_PREFIX="$deps" -DCMAKE_BUILD_TYPE="${WINDOWS_BUILD_TYPE:-Release}" \
  -DLAUNCHER_BUILD_WINDOW=ON "${backend_args[@]}" \
  "${launcher_args[@]}" >/dev/null
cmake --build "$tree" -j"$jobs"
cd "$tree"
# Under Wine a test program now and then ends at once without output, or hangs after its last test has passed
# (seen twice in about a thousand runs, each time alone: the same test passed in every other run). A failing test
# fails its second run too, so one more run tells the emulator's hiccup from a fault; the time-out keeps a hang from
# costing ten minutes (the slowest test takes about 20 s).
ctest --output-on-failure -j"$jobs" --timeout 180 --repeat until-pass:2 "$@"
