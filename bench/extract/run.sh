#!/usr/bin/env bash
# Times extract_zip against Info-ZIP's `unzip -o -q` on one Deflate archive of at least 500 MiB and
# 2,000 files (made once in /tmp and kept), and shows both peak memories (max RSS).
# Usage: bench/extract/run.sh [build-dir]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_target.sh"
root="$bench_root"
build="${1:-$root/build-bench}"
runs=3

bench_build "$build" bench_extract -DLAUNCHER_BUILD_TESTS=OFF
driver="$(find "$build" -type f -name bench_extract -perm -u+x | head -n1)"

archive="${TMPDIR:-/tmp}/bench-extract-600MiB.zip"
if [[ ! -f "$archive" ]]; then
  echo "making $archive ..." >&2
  python3 "$(dirname "${BASH_SOURCE[0]}")/make_archive.py" "$archive.part" 600 2400
  mv "$archive.part" "$archive"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/bench-extract.XXXXXX")"
trap 'rm -rf "$work"' EXIT

best() { printf '%s\n' "$@" | sort -g | head -n1; }
most() { printf '%s\n' "$@" | sort -g | tail -n1; }
cat "$archive" > /dev/null  # warm the page cache

ours_s=() ours_kib=() unzip_s=() unzip_kib=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/ours" "$work/unzip"
  /usr/bin/time -f '%e %M' -o "$work/time" "$driver" "$archive" "$work/ours" > /dev/null
  read -r seconds kib < "$work/time"
  ours_s+=("$seconds") ours_kib+=("$kib")
  mkdir -p "$work/unzip"
  /usr/bin/time -f '%e %M' -o "$work/time" unzip -o -q "$archive" -d "$work/unzip" > /dev/null
  read -r seconds kib < "$work/time"
  unzip_s+=("$seconds") unzip_kib+=("$kib")
done
if diff -rq "$work/ours" "$work/unzip" > /dev/null; then agree=yes; else agree=NO; fi

files=$(unzip -Z1 "$archive" | wc -l)
bytes=$(unzip -Zt "$archive" | awk '{ for (i = 1; i <= NF; i++) if ($i == "bytes") { print $(i - 1); exit } }')
o=$(best "${ours_s[@]}") u=$(best "${unzip_s[@]}")
printf 'archive: %s, %d files, %s bytes uncompressed, %d MiB compressed\n' "$archive" "$files" "$bytes" \
  $(( $(stat -c %s "$archive") / 1048576 ))
printf '%-14s %10s %14s\n' tool 'wall s' 'max RSS MiB'
printf '%-14s %10s %14.1f\n' extract_zip "$o" "$(awk "BEGIN { print $(most "${ours_kib[@]}") / 1024 }")"
printf '%-14s %10s %14.1f\n' 'unzip -o -q' "$u" "$(awk "BEGIN { print $(most "${unzip_kib[@]}") / 1024 }")"
printf 'unzip time / extract_zip time: %.2f (best of %d runs each); outputs identical: %s\n' \
  "$(awk "BEGIN { print $u / $o }")" "$runs" "$agree"
