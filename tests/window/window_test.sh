#!/usr/bin/env bash
# Starts the built launcher on a virtual X display with a window manager and
# checks its one window from outside: size, place, frame, size hints, title,
# that the page painted it, that a right-click opens no menu, that the title
# bar drags it, and that the cross ends the program with status 0.
# Usage: window_test.sh <path of brenvik-launcher>
set -uo pipefail
launcher="${1:?usage: window_test.sh <launcher>}"
# shellcheck source=../support/virtual_display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/virtual_display.sh"
require_tools Xvfb openbox xdotool xwininfo xprop import convert

SCREEN_W=1920 SCREEN_H=1080
start_virtual_display "$SCREEN_W" "$SCREEN_H" || exit 1

export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
"$launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!

window=""
for _ in $(seq 100); do
  window="$(xdotool search --onlyvisible --name '^Brenvik Launcher$' 2>/dev/null | head -1)"
  [ -n "$window" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no window appeared"; cat "$work/launcher.log"; exit 1
fi

geometry() {  # prints "x y width height" of the window
  xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
pixel() {  # pixel <x> <y> of a fresh screenshot, as "r,g,b"
  import -window root "$work/shot.png" 2>/dev/null
  convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

windows="$(xdotool search --onlyvisible --pid "$launcher_pid" 2>/dev/null | wc -l)"
check "the launcher shows one window (saw $windows)" test "$windows" -eq 1

read -r x y w h <<<"$(geometry)"
check "the window is 960 x 680 (saw ${w} x ${h})" test "$w" -eq 960 -a "$h" -eq 680
check "the window is centred (saw ${x},${y})" test "$x" -eq $(((SCREEN_W - 960) / 2)) -a "$y" -eq $(((SCREEN_H - 680) / 2))

motif="$(xprop -id "$window" _MOTIF_WM_HINTS)"
# flags bit 2 set (decorations given) and the decorations field 0: no frame
check "the window asks for no decorations ($motif)" bash -c '[[ "$0" =~ =\ 0x[0-9a-f]*[2367abef],\ 0x[0-9a-f]+,\ 0x0, ]]' "$motif"
hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
check "the window cannot be resized (minimum = maximum = 960 x 680)" \
  bash -c 'grep -q "minimum size: 960 by 680" <<<"$0" && grep -q "maximum size: 960 by 680" <<<"$0"' "$hints"
title="$(xprop -id "$window" _NET_WM_NAME)"
check "the title is \"Brenvik Launcher\" ($title)" test "$title" = '_NET_WM_NAME(UTF8_STRING) = "Brenvik Launcher"'
check "the window has a 32 x 32 icon" bash -c 'xprop -id "$0" _NET_WM_ICON | grep -q "Icon (32 x 32)"' "$window"
check "the window is in the taskbar" bash -c '! xprop -id "$0" _NET_WM_STATE | grep -q SKIP_TASKBAR' "$window"

# The page paints the whole window: the bar and the background are not the
# empty (black) content of a transparent window before the page drew.
painted=0
for _ in $(seq 100); do
  bar="$(pixel $((x + 300)) $((y + 20)))"
  background="$(pixel $((x + 480)) $((y + 400)))"
  corner="$(pixel $((x + 5)) $((y + h - 5)))"
  if [ "$bar" != "0,0,0" ] && [ "$background" != "0,0,0" ] && [ "$corner" != "0,0,0" ]; then painted=1; break; fi
  sleep 0.1
done
check "the page painted the title bar ($bar), the background ($background) and a corner ($corner)" test "$painted" -eq 1
# Not one flat colour either: the page's picture and bar show.
spread="$(convert "$work/shot.png" -crop "${w}x${h}+${x}+${y}" -colorspace gray -format '%[fx:int(1000*standard_deviation)]' info:)"
check "the window shows the page's content, not one flat colour (spread $spread)" test "$spread" -gt 5
cp "$work/shot.png" "${WINDOW_TEST_SCREENSHOT:-/dev/null}" 2>/dev/null || true
sleep 0.5  # let the page's scripts attach their handlers

# A right-click on the page opens no menu: a popup menu is a new override-redirect window.
popups() {  # the ids of the viewable override-redirect top-level windows
  xwininfo -root -children | awk '/^ +0x/{print $1}' | while read -r id; do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' &&
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  done | sort
}
popups >"$work/popups.before"
xdotool mousemove $((x + 480)) $((y + 400)) click 3
sleep 0.8
popups >"$work/popups.after"
menus="$(comm -13 "$work/popups.before" "$work/popups.after" | tr '\n' ' ')"
check "a right-click on the page opened no menu (new popup windows: ${menus:-none})" test -z "$menus"
xdotool key Escape
sleep 0.2

# A press on the bar away from its buttons drags the window, with any button.
drag() {  # drag <button> <dx> <dy>
  xdotool mousemove $((x + 300)) $((y + 20)) mousedown "$1"
  sleep 0.6  # the page asks for the drag asynchronously; moves before it starts would be lost
  for step in 1 2 3 4 5; do xdotool mousemove $((x + 300 + step * $2 / 5)) $((y + 20 + step * $3 / 5)); sleep 0.05; done
  sleep 0.2
  xdotool mouseup "$1"
  sleep 0.3
}
for move in "1 100 50" "2 -40 30" "3 60 -20"; do
  read -r button dx dy <<<"$move"
  drag "$button" "$dx" "$dy"
  read -r nx ny _ _ <<<"$(geometry)"
  check "a press of button $button on the bar moved the window by $dx,$dy (from ${x},${y} to ${nx},${ny})" \
    test "$nx" -eq $((x + dx)) -a "$ny" -eq $((y + dy))
  x=$nx y=$ny
done
# A press on the gear starts no drag.
xdotool mousemove $((x + 960 - 8 - 30 - 4 - 15)) $((y + 20)) mousedown 1
sleep 0.4
xdotool mousemove $((x + 960 - 8 - 30 - 4 - 15 + 80)) $((y + 20 + 80))
sleep 0.2
xdotool mouseup 1
sleep 0.3
xdotool key Escape  # closes the settings dialog the gear may have opened
sleep 0.3
read -r nx ny _ _ <<<"$(geometry)"
check "a press on the gear did not move the window (at ${nx},${ny})" test "$nx" -eq "$x" -a "$ny" -eq "$y"

# The cross, the right one of the two buttons at the bar's right end, ends the program.
xdotool mousemove $((nx + 960 - 8 - 15)) $((ny + 20))
sleep 0.2
xdotool click 1
status=""
for _ in $(seq 50); do
  if ! kill -0 "$launcher_pid" 2>/dev/null; then wait "$launcher_pid"; status=$?; break; fi
  sleep 0.1
done
check "the cross ended the launcher with status 0 (status ${status:-still running})" test "${status:-x}" = 0
[ -n "$status" ] || kill "$launcher_pid" 2>/dev/null

if [ "$failures" -ne 0 ]; then
  echo "--- launcher output"; cat "$work/launcher.log"
  exit 1
fi
