# Sourced by the benchmark scripts: bench_build BUILD_DIR TARGET [cmake options...]
# configures BUILD_DIR once (a folder given by the caller keeps its own
# configuration) and builds one target of the core, without the window program.
bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bench_build() {
  local build="$1" target="$2"
  shift 2
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$bench_root" -B "$build" -DLAUNCHER_BUILD_WINDOW=OFF "$@" > /dev/null
  fi
  cmake --build "$build" --target "$target" -j4 > /dev/null
}
