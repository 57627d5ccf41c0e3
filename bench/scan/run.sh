#!/usr/bin/env bash
# Times a full scan_files against md5sum, serial and parallel, over one tree of
# at least 2,000 files and 1 GiB, all with a warm cache, and shows the scan's
# peak memory. Usage: bench/scan/run.sh [build-dir]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_target.sh"
root="$bench_root"
build="${1:-$root/build-bench}"
runs=3

bench_build "$build" bench_scan -DLAUNCHER_BUILD_TESTS=OFF
driver="$build/bench/scan/bench_scan"

work="$(mktemp -d "${TMPDIR:-/tmp}/bench-scan.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
"$driver" make-tree "$tree"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
elapsed() { calc "$2 - $1"; }
best() { printf '%s\n' "$@" | sort -g | head -n1; }

# Warm the page cache so that every contender reads from memory.
(cd "$tree" && find . -type f -print0 | xargs -0 cat > /dev/null)

scan_times=()
peak_kib=0
for ((i = 0; i < runs; i++)); do
  read -r seconds files bytes rss < <("$driver" scan "$tree" "$work/scan.txt")
  scan_times+=("$seconds")
  if ((rss > peak_kib)); then peak_kib=$rss; fi
done

serial_times=()
parallel_times=()
jobs="$(nproc)"
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  (cd "$tree" && find . -type f -print0 | xargs -0 md5sum) > "$work/serial.txt"
  t1=$(now)
  (cd "$tree" && find . -type f -print0 | xargs -0 -n 64 -P"$jobs" md5sum) > "$work/parallel.txt"
  t2=$(now)
  serial_times+=("$(elapsed "$t0" "$t1")")
  parallel_times+=("$(elapsed "$t1" "$t2")")
done

sed 's|  \./|  |' "$work/serial.txt" | sort > "$work/serial.sorted"
sort "$work/scan.txt" > "$work/scan.sorted"
if cmp -s "$work/serial.sorted" "$work/scan.sorted"; then agree=yes; else agree=NO; fi

scan_s=$(best "${scan_times[@]}")
serial_s=$(best "${serial_times[@]}")
parallel_s=$(best "${parallel_times[@]}")
mib=$(calc "$bytes / 1048576")

echo
echo "files: $files, $(printf '%.0f' "$mib") MiB, cpus: $jobs, best of $runs runs, warm cache"
printf '%-40s %8.3f s  %7.0f MiB/s\n' "scan_files" "$scan_s" "$(calc "$mib / $scan_s")"
printf '%-40s %8.3f s  %7.0f MiB/s\n' "md5sum serial" "$serial_s" "$(calc "$mib / $serial_s")"
printf '%-40s %8.3f s  %7.0f MiB/s\n' "xargs -0 -n 64 -P$jobs md5sum" "$parallel_s" "$(calc "$mib / $parallel_s")"
printf 'speed-up of scan_files over md5sum serial:   %.2fx\n' "$(calc "$serial_s / $scan_s")"
printf 'speed-up of scan_files over md5sum parallel: %.2fx\n' "$(calc "$parallel_s / $scan_s")"
printf 'scan_files peak memory (max RSS):            %.1f MiB (goal: under 64 MiB)\n' "$(calc "$peak_kib / 1024")"
echo "digests agree with md5sum: $agree"
