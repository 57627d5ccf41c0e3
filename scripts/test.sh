#!/usr/bin/env bash
# Sets up, builds and runs every test:
#   1. the whole tree (RelWithDebInfo, GCC) in build/ (or $BUILD_DIR), every test
#   2. the tests without a window, built with clang under AddressSanitizer (LeakSanitizer on) and
#      UndefinedBehaviorSanitizer in Debug, in build/asan/: any report fails the run
#   3. the same tests as a release ships them (Release, GCC), in build/release/
#   4. the core, the harness and their tests as Windows programs, under Wine
# JOBS sets how many compiles and tests run at once (default: one per core). Each phase prints its time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export JOBS="${JOBS:-$(nproc)}"
source "$root/scripts/cache_env.sh"

phase_start=$SECONDS
phase() {
  echo "test.sh: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

bash "$root/scripts/setup.sh"
# One code style: a file the formatter would change fails the run before anything is built.
bash "$root/scripts/check_format.sh"
phase "setup and format check"

BUILD_DIR="$build" bash "$root/scripts/build.sh"
phase "Linux build"
(cd "$build" && ctest --output-on-failure -j"$JOBS" --timeout 600)
phase "Linux tests"

# The test folders of the extra builds: all but the real windows (a display, and GTK's own allocations under
# LeakSanitizer), the page's and the artwork's checks (npm and Python: no C++ to build another way), the checks of
# Windows artefacts (MinGW), and the fuzzer (a clang tree of its own, run by the main build).
folders=()
for dir in "$root"/tests/*/; do
  name="$(basename "$dir")"
  case "$name" in
    window | e2e | self_update_window | app_context | windows_build | windows_resources | fuzz) ;;
    *) [ -f "$dir/CMakeLists.txt" ] && folders+=("$name") ;;
  esac
done

# Configures TREE with the given options, builds only the test folders' targets (with what they need), and runs
# their tests.
build_and_test_folders() {
  local tree="$1"
  shift
  # Makefiles: a folder of the tree builds on its own.
  cmake -S "$root" -B "$tree" -G "Unix Makefiles" "${launcher_args[@]}" "$@" >/dev/null
  local name
  for name in "${folders[@]}"; do
    cmake --build "$tree/tests/$name" -j"$JOBS"
  done
  # Every folder runs, so one run lists every fault; then any failure fails the phase.
  local failed=()
  for name in "${folders[@]}"; do
    (cd "$tree/tests/$name" && ctest --output-on-failure -j"$JOBS" --timeout 600) || failed+=("$name")
  done
  if ((${#failed[@]})); then
    echo "test.sh: tests failed in $tree: ${failed[*]}" >&2
    return 1
  fi
}

# libstdc++ hides <expected> from clang before 19, which reports C++20 concepts as incomplete although it
# handles what <expected> needs. The embedded certificate bundle is one long literal, which clang alone remarks on.
clang_flags="-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined"
clang_flags+=" -Wno-overlength-strings"
# A report names the file and line of each frame; any report ends the test program with a failure.
symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
(
  [ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH="$symbolizer"
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  build_and_test_folders "$build/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="$clang_flags" -DLAUNCHER_SANITIZE="address;undefined"
)
phase "sanitizer build and tests"

build_and_test_folders "$build/release" -DCMAKE_BUILD_TYPE=Release
phase "Release build and tests"

BUILD_DIR="$build" bash "$root/scripts/windows/test.sh"
phase "Windows build and tests under Wine"
