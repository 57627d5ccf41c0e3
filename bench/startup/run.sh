#!/usr/bin/env bash
# Start-up benchmark of the launcher window: time from exec to the first paint
# at the window's centre, and resident memory of the launcher with its web
# processes after start-up, over several runs, beside a bare WebKitGTK window.
# Usage: bench/startup/run.sh [launcher path] [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
launcher="${1:-$root/build/program/brenvik-launcher}"
runs="${2:-7}"
settle_ms=3000
[ -x "$launcher" ] || { echo "no launcher at $launcher (build it first)"; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

g++ -std=c++20 -O2 -o "$work/first_paint" "$here/first_paint.cpp" -lX11
g++ -std=c++20 -O2 -o "$work/bare_webview" "$here/bare_webview.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

Xvfb -displayfd 3 -screen 0 1920x1080x24 -br -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
export HOME="$work/home" XDG_DATA_HOME="$work/data" NO_AT_BRIDGE=1
mkdir -p "$HOME"

# A desktop session has a session bus; without one GLib tries to start one on every use.
session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)

measure() {  # measure <name> <program> [environment...]: one line of figures per run
  local name="$1" program="$2"
  shift 2
  env "$@" "${session[@]}" "$work/first_paint" "$settle_ms" "$program" >/dev/null 2>&1 || true  # warm the caches
  for _ in $(seq "$runs"); do
    env "$@" "${session[@]}" "$work/first_paint" "$settle_ms" "$program" 2>/dev/null |
      grep -E '^-?[0-9.]+ [0-9]+ [0-9]+ [0-9]+$' | sed "s/^/$name /"
    sleep 0.3
  done
}
{
  measure launcher "$launcher"
  measure bare-webkitgtk "$work/bare_webview"
  # Without a GPU (as here) WebKit composites in software; this shows the cost of that.
  measure launcher-nocomp "$launcher" WEBKIT_DISABLE_COMPOSITING_MODE=1
  measure bare-nocomp "$work/bare_webview" WEBKIT_DISABLE_COMPOSITING_MODE=1
} >"$work/figures"

python3 - "$work/figures" "$runs" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, paint, rss, pss, procs = line.split()
    rows.setdefault(name, []).append((float(paint), int(rss) / 1024, int(pss) / 1024, int(procs)))
print(f"startup over {sys.argv[2]} runs (first paint: exec to the first frame at the window centre;"
      " memory: all processes of the program, 3 s after start)")
print(f"{'program':<16}{'first paint ms (min/median/max)':>34}{'RSS MiB median':>17}{'PSS MiB median':>17}{'processes':>11}")
for name, r in rows.items():
    paint = sorted(x[0] for x in r)
    print(f"{name:<16}{paint[0]:>14.0f} /{statistics.median(paint):>7.0f} /{paint[-1]:>7.0f}"
          f"{statistics.median(x[1] for x in r):>17.1f}{statistics.median(x[2] for x in r):>17.1f}{r[0][3]:>11}")
print("goal for the launcher: first paint under 400 ms, memory under 150 MiB in all")
PY
