#!/usr/bin/env bash
# Builds the ZIP reader's fuzzer with clang in its own tree and runs it for a bounded time over seeds
# made by the fixture script. Usage: smoke.sh BUILD_DIR [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
seconds="${2:-20}"
shift $(( $# >= 2 ? 2 : 1 ))

cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target zip_reader_fuzzer -j4 >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }

python3 "$here/../extract/make_fixtures.py" "$build/fixtures" --corpus "$build/seeds"
mkdir -p "$build/corpus" "$build/artifacts"
"$build/zip_reader_fuzzer" -max_total_time="$seconds" -rss_limit_mb=512 -timeout=10 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" "$build/corpus" "$build/seeds"
