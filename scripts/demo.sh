#!/usr/bin/env bash
# Sets up, builds and opens the launcher against a content server on this
# machine: a generated sample client of about 300 MiB (made once, in
# $DEMO_WORK, by default /tmp/brenvik-demo) and a news list, served on
# 127.0.0.1 at 40 MiB/s so that the download can be watched. Each run starts
# with an empty client folder; settings and web data stay in $DEMO_WORK.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${DEMO_WORK:-/tmp/brenvik-demo}"
build="${DEMO_BUILD_DIR:-$root/build-demo}"
rate="${DEMO_RATE_MIB:-40}"

bash "$root/scripts/setup.sh"
mkdir -p "$work"
rm -f "$work/base-url"
echo "demo: preparing the sample client in $work (the first time takes a minute)"
python3 "$root/tests/e2e/content_server.py" serve --work "$work/content" --files 400 --mib 300 --rate "$rate" \
  --ready-file "$work/base-url" >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
for _ in $(seq 600); do
  [[ -s "$work/base-url" ]] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.5
done
base="$(cat "$work/base-url")"
echo "demo: content server at $base"

# The configuration is compiled into the program: build one for this server.
python3 "$root/tests/e2e/content_server.py" config "$work/launcher-config.json" "$base"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_BUILD_TESTS=OFF \
  -DLAUNCHER_CONFIG_FILE="$work/launcher-config.json" >/dev/null
cmake --build "$build" --target brenvik-launcher -j4

# The client folder is made beside the executable; a fresh one shows the whole download.
app="$work/app"
rm -rf "$app"
mkdir -p "$app"
cp "$build/program/brenvik-launcher" "$app/"
XDG_DATA_HOME="$work/data" "$app/brenvik-launcher"
