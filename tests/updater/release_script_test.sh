#!/usr/bin/env bash
# The release script end to end: a key pair, two targets of one release, and the feed the launcher reads.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$(bash "$script" keygen "$work/keys" --no-password)"
pubkey="$(grep -o 'LAUNCHER_UPDATER_PUBKEY=.*' <<<"$out" | cut -d= -f2-)"
[[ "$(base64 -d <<<"$pubkey")" == "$(cat "$work/keys/release.pub")" ]] || { echo "printed key differs"; exit 1; }
if bash "$script" keygen "$work/keys" --no-password 2>/dev/null; then echo "a second keygen overwrote the key"; exit 1; fi

printf 'linux launcher' >"$work/brenvik-launcher"
printf 'windows installer' >"$work/setup.exe"
bash "$script" publish --key "$work/keys/release.key" --version 0.1.46 --target linux --package "$work/brenvik-launcher" \
  --url https://updates.example/launcher/linux/0.1.46/brenvik-launcher --out "$work/feed" --notes "Faster start" </dev/null
bash "$script" publish --key "$work/keys/release.key" --version 0.1.46 --target windows --package "$work/setup.exe" \
  --url https://updates.example/launcher/windows/0.1.46/setup.exe --out "$work/feed" </dev/null
if bash "$script" publish --key "$work/keys/release.key" --version 0.1.46 --target linux --package "$work/setup.exe" \
  --url http://updates.example/x --out "$work/feed" 2>/dev/null </dev/null; then echo "accepted an http package address"; exit 1; fi

python3 - "$work" <<'PY'
import base64, json, subprocess, sys
work = sys.argv[1]
feed = json.load(open(f"{work}/feed/latest.json"))
assert feed["version"] == "0.1.46" and feed["notes"] == "Faster start", feed
for target, name in (("linux", "brenvik-launcher"), ("windows", "setup.exe")):
    entry = feed["platforms"][target]
    assert entry["url"].endswith("/" + name), entry
    with open(f"{work}/{name}.minisig", "wb") as f:
        f.write(base64.b64decode(entry["signature"]))
    verified = subprocess.run(["minisign", "-V", "-Q", "-p", f"{work}/keys/release.pub", "-m", f"{work}/{name}",
                               "-x", f"{work}/{name}.minisig"], check=True, capture_output=True, text=True)
    # The signed comment names the release and its target in the form the launcher checks.
    assert verified.stdout.strip() == f"brenvik-launcher 0.1.46 {target}", verified.stdout
PY
echo "release script ok"
