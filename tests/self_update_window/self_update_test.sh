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
# shellcheck source=../support/virtual_display.sh
source "$here/../support/virtual_display.sh"
PYTHON=/usr/bin/python3  # Debian's
require_tools Xvfb openbox xdotool xwininfo import openssl minisign cmake "$PYTHON"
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

# --- The player's road, twice: a package that fails its signature check, then the good one.
start_virtual_display 1920 1080 || exit 1
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export BRENVIK_TEST_HOOK_DIR="$work/hook"
mkdir -p "$HOME" "$BRENVIK_TEST_HOOK_DIR"

page() {  # page <script body>: the JSON value the page's async function answered, or nothing
  # A name of its own for every query: most calls run in a command substitution, where a counter would not
  # survive, and a reused name would hand back an earlier query's answer.
  local name
  name="$(mktemp -u "$BRENVIK_TEST_HOOK_DIR/qXXXXXXXXXX")"
  printf '%s' "$1" >"$name.part" && mv "$name.part" "$name.js"
  for _ in $(seq 200); do [ -s "$name.json" ] && break; sleep 0.05; done
  "$PYTHON" -c 'import json, sys; a = json.load(open(sys.argv[1])); print(json.dumps(a["value"]) if a.get("ok") else "")' \
    "$name.json" 2>/dev/null
}
BANNER="document.querySelector('[data-banner=\"launcher-update\"]')"
# Every text the banner shows, in order, as the page draws it.
WATCH_BANNER="window.__bannerTexts = [];
const note = () => {
  const text = $BANNER?.textContent ?? '';
  if (window.__bannerTexts.at(-1) !== text) window.__bannerTexts.push(text);
};
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
note();
return true;"
button_box() {  # button_box <label>: "left top width height" of the page's button with that text, or nothing
  page "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === '$1');
if (!b) return null;
const r = b.getBoundingClientRect();
return [r.x, r.y, r.width, r.height].map(Math.round).join(' ');" | tr -d '"' | grep -v '^null$'
}
wait_for_page() {  # wait_for_page <seconds> <script body answering true>
  local deadline=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(page "$2")" = true ] && return 0
    sleep 0.1
  done
  return 1
}
press() {  # press <label>: a real pointer click in the middle of the page's button
  local box
  box="$(button_box "$1")"
  [ -n "$box" ] || return 1
  read -r bx by bw bh <<<"$box"
  xdotool mousemove $((wx + bx + bw / 2)) $((wy + by + bh / 2)) click 1
  xdotool mousemove $((wx + 480)) $((wy + 400))
}
save_shot() {  # save_shot <name>: the window as the player sees it, when screenshots are asked for
  if [ -n "$shots" ]; then screenshot "$shots/$1.png" "$wx" "$wy" 960 680; fi
}
start_launcher() {  # start_launcher <folder>: a fresh copy there, started; sets launcher, launcher_pid, wx, wy
  mkdir -p "$1"
  launcher="$1/brenvik-launcher"
  cp "$built" "$launcher"
  "$launcher" --from-test >"$1/launcher.log" 2>&1 &
  launcher_pid=$!
  pids+=("$launcher_pid")
  local window
  window="$(wait_for_launcher_window "$launcher_pid")"
  [ -n "$window" ] || { echo "FAIL: no window appeared"; cat "$1/launcher.log"; return 1; }
  read -r wx wy <<<"$(window_origin "$window")"
  wait_for_page 20 "return location.href.startsWith('brenvik://localhost/') && document.readyState !== 'loading';" &&
    page "$WATCH_BANNER" >/dev/null
}
banner_texts() { page 'return window.__bannerTexts;'; }
shown() {  # shown <texts as JSON>: the texts, one run of download percentages folded into "first..last"
  "$PYTHON" - "$1" <<'PY'
import json, re, sys
out = []
for text in json.loads(sys.argv[1]):
    if out and text.startswith("Downloading update... ") and out[-1].startswith("Downloading update... "):
        out[-1] = re.sub(r"(\.\.\. \d+%)(\.\.\d+%)?$", lambda m: m.group(1) + ".." + text.rsplit(" ", 1)[1], out[-1])
    else:
        out.append(text)
print(" | ".join(out))
PY
}
AVAILABLE='"Launcher update v0.1.46 availableDownload"'
FAILED='"Update check failed"'

# 1. The package on the server is not the one that was signed.
printf 'tampered' >>"$package"
start_launcher "$work/first" || exit 1
wait_for_page 30 "return $BANNER?.textContent === 'Launcher update v0.1.46 available' + 'Download';"
check "the feed was asked for the linux update" grep -q '^GET /launcher/linux/latest/latest.json 200$' "$work/requests.log"
check "the banner offers \"Launcher update v0.1.46 available\" with \"Download\"" \
  test "$(page "return $BANNER?.textContent ?? null;")" = "$AVAILABLE"
banner_box="$(page "const r = $BANNER.getBoundingClientRect();
const gear = document.querySelector('button[aria-label=Settings]').getBoundingClientRect();
return [r.x, r.y, r.width, r.height, gear.y].map(Math.round).join(' ');" | tr -d '"')"
check "the banner is the first row of the window, across its width, with the title bar below it ($banner_box)" \
  bash -c 'read -r x y w h gear <<<"$0"; [ "$x" -eq 0 ] && [ "$y" -eq 0 ] && [ "$w" -eq 960 ] && [ "$h" -ge 40 ] && [ "$h" -le 56 ] && [ "$gear" -ge "$h" ]' "$banner_box"
save_shot 1-available
press Download
wait_for_page 30 "return $BANNER?.textContent === 'Update check failed';"
save_shot 4-failed
texts="$(banner_texts)"
# "Finished" and the refusal often reach the page in one batch, as the check of a small package takes
# milliseconds; the page then draws only the second state. The page's own tests hold the order of the two.
check "a bad signature ends the download on \"Update check failed\" ($(shown "$texts"))" \
  bash -c 'grep -qF "Downloading update... " <<<"$0" && [[ "$0" == *", $1]" ]]' "$texts" "$FAILED"
check "the failure is in the error colour" \
  test "$(page "return getComputedStyle($BANNER.firstElementChild).color;")" = '"rgb(244, 67, 54)"'
check "after the failure the banner offers nothing" test -z "$(button_box 'Restart now')$(button_box Download)"
check "the refused package did not replace the launcher" cmp -s "$launcher" "$built"
kill "$launcher_pid" 2>/dev/null
wait "$launcher_pid" 2>/dev/null

# 2. The package as it was signed.
truncate -s -8 "$package"
: >"$work/requests.log"
start_launcher "$work/second" || exit 1
wait_for_page 30 "return !!$BANNER;"
check "the package was not fetched before \"Download\"" bash -c '! grep -q "^GET /launcher/linux/0.1.46/" "$0"' "$work/requests.log"
press Download
wait_for_page 10 "return /^Downloading update\\.\\.\\. [1-9][0-9]?%\$/.test($BANNER?.textContent);"
save_shot 2-downloading
bar="$(page "const bar = $BANNER.querySelector('[role=progressbar]'); return bar && [bar.getAttribute('aria-valuenow'), Math.round(bar.getBoundingClientRect().width)].join(' ');" | tr -d '"')"
check "while downloading: the percentage, a 120 px bar and no button ($bar)" \
  bash -c 'read -r value width <<<"$0"; [ "$value" -gt 0 ] && [ "$width" -eq 120 ] && [ -z "$1" ]' "$bar" "$(button_box Download)"
wait_for_page 30 "return $BANNER?.textContent === 'Update ready!' + 'Restart now';"
# "Finished" comes before the signature check and the install: wait for the install, then look again.
for _ in $(seq 100); do cmp -s "$launcher" "$package" && break; sleep 0.1; done
sleep 0.5
save_shot 3-ready
check "\"Download\" fetched the package" grep -q '^GET /launcher/linux/0.1.46/brenvik-launcher 200$' "$work/requests.log"
texts="$(banner_texts)"
offer_then_download_then_ready() {  # the banner's texts, in order: the offer, a download, then "ready" to the end
  "$PYTHON" - "$1" <<'PY'
import json, sys
texts = json.loads(sys.argv[1])
offer = texts.index("Launcher update v0.1.46 availableDownload") if "Launcher update v0.1.46 availableDownload" in texts else None
downloads = [i for i, text in enumerate(texts) if text.startswith("Downloading update... ")]
ok = offer is not None and downloads and downloads[0] > offer and texts[-1] == "Update ready!Restart now"
sys.exit(0 if ok else 1)
PY
}
check "the banner went from the offer through the download to \"Update ready!\" and stays there ($(shown "$texts"))" \
  offer_then_download_then_ready "$texts"
check "the installed executable is the new one" cmp -s "$launcher" "$package"
check "the old launcher still runs until the player restarts" kill -0 "$launcher_pid"
check "nothing ran the new launcher yet" test ! -e "$ran"

press 'Restart now'
for _ in $(seq 100); do [ -s "$ran" ] && break; sleep 0.1; done
check "\"Restart now\" started the new executable at the launcher's path with the same arguments" \
  bash -c '[ "$(cat "$0" 2>/dev/null)" = "$(printf "%s\n" "$1" --from-test)" ]' "$ran" "$launcher"
for _ in $(seq 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
check "the old launcher is gone" bash -c '! kill -0 "$0" 2>/dev/null' "$launcher_pid"

if [ "$failures" -ne 0 ]; then
  echo "--- requests"; cat "$work/requests.log"
  for run in first second; do echo "--- launcher output ($run)"; cat "$work/$run/launcher.log" 2>/dev/null; done
  exit 1
fi
