#!/usr/bin/env bash
# Sets up, builds and runs every test:
#   1. the whole tree (RelWithDebInfo, GCC) in build/ (or $BUILD_DIR), every test
#   2. the tests without a window, built with clang under AddressSanitizer (LeakSanitizer on) and
#      UndefinedBehaviorSanitizer in Debug, in build/asan/: any report fails the test
#   3. the same tests as a release ships them (Release, GCC), in build/release/
#   4. the core, the harness and their tests as Windows programs, under Wine
# A failed build or test fails the run; the later phases still run, so one run lists every fault.
# JOBS sets how many compiles and tests run at once (default: one per core). Each phase prints its time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export JOBS="${JOBS:-$(nproc)}"
source "$root/scripts/cache_env.sh"

failed=()
phase_start=$SECONDS
phase_end() {
  echo "test.sh: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}
# Runs one phase: a failure is recorded, the next phase runs.
phase() {
  local name="$1"
  shift
  "$@" || failed+=("$name")
  phase_end "$name"
}
has_failed() { [[ " ${failed[*]} " == *" $1 "* ]]; }

bash "$root/scripts/setup.sh"
# One code style: a file the formatter would change fails the run before anything is built.
bash "$root/scripts/check_format.sh"
phase_end "setup and format check"

BUILD_DIR="$build" bash "$root/scripts/build.sh"
phase_end "Linux build"
phase "Linux tests" bash -c 'cd "$1" && ctest --output-on-failure -j"$JOBS" --timeout 600' _ "$build"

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

# Configures TREE with the given options and builds only the test folders' targets, with what they need.
build_folders() {
  local tree="$1"
  shift
  # Makefiles: a folder of the tree builds on its own.
  cmake -S "$root" -B "$tree" -G "Unix Makefiles" "${launcher_args[@]}" "$@" >/dev/null || return 1
  local name
  for name in "${folders[@]}"; do
    cmake --build "$tree/tests/$name" -j"$JOBS" || return 1
  done
}
# Runs the tests of every folder, so one run lists every fault; any failure fails the phase.
test_folders() {
  local tree="$1" name bad=()
  for name in "${folders[@]}"; do
    (cd "$tree/tests/$name" && ctest --output-on-failure -j"$JOBS" --timeout 600) || bad+=("$name")
  done
  ((${#bad[@]} == 0)) || { echo "test.sh: tests failed in $tree: ${bad[*]}" >&2; return 1; }
}

# libstdc++ hides <expected> from clang before 19, which reports C++20 concepts as incomplete although it
# handles what <expected> needs.
clang_flags="-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined"
phase "sanitizer build" build_folders "$build/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="$launcher_flags $clang_flags" -DLAUNCHER_SANITIZE="address;undefined"
if ! has_failed "sanitizer build"; then
  # A report names the file and line of each frame; any report ends the test program with a failure.
  symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
  (
    [ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH="$symbolizer"
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    test_folders "$build/asan"
  ) || failed+=("sanitizer tests")
  phase_end "sanitizer tests"
fi

# GCC 12 at -O3 takes libstdc++'s inlined string inserts for overlapping copies (-Wrestrict, a known false alarm of
# that version); the main build keeps the warning.
release_flags=""
[[ "$("${CXX:-c++}" -dumpversion 2>/dev/null)" != 12* ]] || release_flags="-Wno-restrict"
phase "Release build" build_folders "$build/release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$launcher_flags $release_flags"
has_failed "Release build" || phase "Release tests" test_folders "$build/release"

phase "Windows build and tests under Wine" env BUILD_DIR="$build" bash "$root/scripts/windows/test.sh"

if ((${#failed[@]})); then
  joined="$(printf '%s, ' "${failed[@]}")"
  echo "test.sh: failed: ${joined%, }" >&2
  exit 1
fi
echo "test.sh: every test passed"
