# Sourced by real-window tests: the tools they need, a scratch folder, a private
# X display with a window manager, a check() reporter and screen reads. The
# caller appends its own processes to `pids`; the exit ends them all and removes
# the scratch folder `work`.
# shellcheck shell=bash

require_tools() {  # require_tools <tool>...: skips the test (status 77) when one is missing
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check <description> <condition...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# Starts Xvfb on a free display (-displayfd) and openbox on it; exports DISPLAY.
start_virtual_display() {  # start_virtual_display <width> <height>
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
  export DISPLAY=":$(cat "$work/display")"
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  sleep 0.5
}

# The id of the visible window named "Brenvik Launcher" of process pid, waiting up to 10 s.
wait_for_launcher_window() {  # wait_for_launcher_window <pid>
  local window=""
  for _ in $(seq 100); do
    window="$(xdotool search --all --onlyvisible --pid "$1" --name '^Brenvik Launcher$' 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  echo "$window"
}

window_origin() {  # window_origin <window>: prints "x y"
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'
}

# Writes a screenshot of one screen area to a PNG.
screenshot() {  # screenshot <file> <x> <y> <width> <height>
  import -window root -crop "${4}x${5}+${2}+${3}" +repage "$1" 2>/dev/null
}
