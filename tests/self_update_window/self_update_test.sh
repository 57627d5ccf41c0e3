#!/usr/bin/env bash
# The launcher's self-update as a player meets it, in the real window on a
# virtual display: a loopback https feed offers a newer launcher, the banner
# offers it with a "Download" button, the download ends on "Restart now", and
# that button restarts into the new executable.
#
# The launcher under test (brenvik-launcher-self-update, see CMakeLists.txt) is
# built again here against this run's feed: its address, the public half of a
# minisign key made here, and the system roots plus a test root made here. Only
# that test program trusts the test root. The new "launcher" is a stand-in
# script that records that it ran.
# Usage: self_update_test.sh --build DIR --settings-template FILE --settings FILE
#          --roots FILE --system-roots FILE --version X.Y.Z --launcher FILE
set -uo pipefail
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build_dir="$2" ;;
    --settings-template) settings_template="$2" ;;
    --settings) settings_header="$2" ;;
    --roots) roots="$2" ;;
    --system-roots) system_roots="$2" ;;
    --version) version="$2" ;;
    --launcher) built="$2" ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
  shift 2
done
for name in build_dir settings_template settings_header roots system_roots version built; do
  [ -n "${!name:-}" ] || { echo "missing argument for $name"; exit 2; }
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
SKIP=77
PYTHON=/usr/bin/python3  # Debian's, with Pillow
for tool in Xvfb openbox xdotool xwininfo import openssl minisign cmake "$PYTHON"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../support/virtual_display.sh
source "$here/../support/virtual_display.sh"
shots="${SELF_UPDATE_SCREENSHOTS:-}"
[ -n "$shots" ] && mkdir -p "$shots"

# --- A test root, a server certificate for 127.0.0.1 and a minisign key pair, all made now.
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Brenvik self-update test root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$tls/root.key" -out "$tls/root.pem" 2>"$tls/log" &&
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>>"$tls/log" &&
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$tls/server.ext" &&
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/root.pem" -CAkey "$tls/root.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.pem" 2>>"$tls/log" ||
  { echo "FAIL: could not make the test certificates"; cat "$tls/log"; exit 1; }
release="$source_dir/scripts/release_update.sh"
bash "$release" keygen "$work/keys" --no-password >"$work/release.log" 2>&1 ||
  { echo "FAIL: the release script made no key pair"; cat "$work/release.log"; exit 1; }

# --- The feed server, on a free loopback port.
feed="$work/feed"
mkdir -p "$feed"
"$PYTHON" "$here/feed_server.py" "$feed" "$tls/server.pem" "$tls/server.key" "$work/port" "$work/requests.log" \
  2>"$work/server.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "FAIL: the feed server did not start"; cat "$work/server.log"; exit 1; }
base="https://127.0.0.1:$(cat "$work/port")"

# --- The launcher under test, built again against this feed, key and root.
"$PYTHON" - "$settings_template" "$settings_header" "$version" "$base/launcher/{{target}}/latest/latest.json" \
  "$(base64 -w0 "$work/keys/release.pub")" <<'PY'
import sys
template, out, version, endpoint, pubkey = sys.argv[1:6]
with open(template, encoding="utf-8") as source:
    text = source.read()
for name, value in (("PROJECT_VERSION", version), ("LAUNCHER_UPDATER_ENDPOINT", endpoint),
                    ("LAUNCHER_UPDATER_PUBKEY", pubkey)):
    text = text.replace(f"@{name}@", value)
with open(out, "w", encoding="utf-8") as header:
    header.write(text)
PY
cat "$system_roots" "$tls/root.pem" >"$roots"
if ! cmake --build "$build_dir" --target "$(basename "$built")" -j4 >"$work/build.log" 2>&1; then
  echo "FAIL: the launcher under test did not build"; tail -40 "$work/build.log"; exit 1
fi

# The install replaces the executable it runs from, so the launcher runs from a copy of its own.
app="$work/app"
mkdir -p "$app"
cp "$built" "$app/brenvik-launcher"
launcher="$app/brenvik-launcher"

# --- The release, made as a release is made: a stand-in "new launcher", signed, and the feed naming it.
ran="$work/new-launcher-ran"
package_dir="$feed/launcher/linux/0.1.46"
mkdir -p "$package_dir"
package="$package_dir/brenvik-launcher"
{
  printf '#!/bin/sh\n# The new launcher of this test: records its path and arguments.\n'
  printf 'printf "%%s\\n" "$0" "$@" >"%s"\nexit 0\n' "$ran"
  # About a launcher's size in 64 KiB chunks, so the download shows its progress for a while.
  head -c 3000000 /dev/zero | tr '\0' '#'
  echo
} >"$package"
chmod +x "$package"
bash "$release" publish --key "$work/keys/release.key" --version 0.1.46 --target linux --package "$package" \
  --url "$base/launcher/linux/0.1.46/brenvik-launcher" --out "$feed/launcher/linux/latest" >>"$work/release.log" 2>&1 ||
  { echo "FAIL: the release script published nothing"; cat "$work/release.log"; exit 1; }

# --- The player's road.
start_virtual_display 1920 1080 || exit 1
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
"$launcher" --from-test >"$work/launcher.log" 2>&1 &
launcher_pid=$!
pids+=("$launcher_pid")

window="$(wait_for_launcher_window "$launcher_pid")"
[ -n "$window" ] || { echo "FAIL: no window appeared"; cat "$work/launcher.log"; exit 1; }
read -r wx wy <<<"$(window_origin "$window")"

# The banner is the window's first row: its button is found in the top rows the page paints.
BAND=64
button() {  # prints "left top width height" of the banner's button, window-relative, or nothing
  screenshot "$work/band.png" "$wx" "$wy" 960 "$BAND"
  "$PYTHON" "$here/find_button.py" "$work/band.png"
}
wait_for_button() {  # wait_for_button <seconds> [width to differ from]: prints the button's box
  local box="" deadline=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$deadline" ]; do
    box="$(button)"
    if [ -n "$box" ]; then
      read -r _ _ bw _ <<<"$box"
      [ -z "${2:-}" ] || [ "$bw" -ne "$2" ] && { echo "$box"; return 0; }
    fi
    sleep 0.2
  done
  return 1
}
press() {  # press <left top width height>: a real pointer click in the middle of the box
  read -r bx by bw bh <<<"$1"
  xdotool mousemove $((wx + bx + bw / 2)) $((wy + by + bh / 2)) click 1
  # Off the banner again: a hovered button wears another gradient.
  xdotool mousemove $((wx + 480)) $((wy + 400))
}
save_shot() {  # save_shot <name>: the window as the player sees it, when screenshots are asked for
  [ -n "$shots" ] && screenshot "$shots/$1.png" "$wx" "$wy" 960 680
}

download_box="$(wait_for_button 30)"
check "the feed was asked for the linux update" grep -q '^GET /launcher/linux/latest/latest.json 200$' "$work/requests.log"
check "the banner offers the update with a button in its top row (${download_box:-none})" test -n "$download_box"
save_shot 1-available
[ -n "$download_box" ] || { echo "--- launcher output"; cat "$work/launcher.log"; exit 1; }
read -r _ download_top download_width download_height <<<"$download_box"
# The banner stands above the title bar: the button sits inside the first 48 px, and is a small button.
check "the button lies in the banner row at the top (top $download_top, height $download_height)" \
  test "$download_top" -ge 4 -a "$((download_top + download_height))" -le 48
check "the package was not fetched before \"Download\"" bash -c '! grep -q "^GET /launcher/linux/0.1.46/" "$0"' "$work/requests.log"

sleep 0.3
press "$download_box"
sleep 0.5
busy="$(button)"
save_shot 2-downloading
check "while the package downloads the banner offers no button (${busy:-none})" test -z "$busy"
restart_box="$(wait_for_button 30 "$download_width")"
save_shot 3-ready
check "\"Download\" fetched the package" grep -q '^GET /launcher/linux/0.1.46/brenvik-launcher 200$' "$work/requests.log"
check "the download ended on a different, wider button, \"Restart now\" ($restart_box after $download_box)" \
  bash -c '[ -n "$0" ] && read -r _ _ w _ <<<"$0" && [ "$w" -gt "$1" ]' "$restart_box" "$download_width"
# "Finished" comes before the signature check and the install: wait for the install, then look again.
for _ in $(seq 100); do cmp -s "$launcher" "$package" && break; sleep 0.1; done
check "the installed executable is the new one" cmp -s "$launcher" "$package"
sleep 0.5
restart_box="$(wait_for_button 2 "$download_width")"
check "\"Restart now\" still stands after the signature check and the install (${restart_box:-no button})" test -n "$restart_box"
check "the old launcher still runs until the player restarts" kill -0 "$launcher_pid"
check "nothing ran the new launcher yet" test ! -e "$ran"

if [ -n "$restart_box" ]; then
  press "$restart_box"
  for _ in $(seq 100); do [ -s "$ran" ] && break; sleep 0.1; done
fi
check "\"Restart now\" started the new executable at the launcher's path with the same arguments" \
  bash -c '[ "$(cat "$0" 2>/dev/null)" = "$(printf "%s\n" "$1" --from-test)" ]' "$ran" "$launcher"
for _ in $(seq 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
check "the old launcher is gone" bash -c '! kill -0 "$0" 2>/dev/null' "$launcher_pid"

if [ "$failures" -ne 0 ]; then
  echo "--- requests"; cat "$work/requests.log"
  echo "--- launcher output"; cat "$work/launcher.log"
  exit 1
fi
