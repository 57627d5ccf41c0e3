#!/usr/bin/env bash
# Makes a launcher release by hand: a signing key pair once, then per release and target a signed package
# and the feed document the launcher reads (see framework/updater/README.md).
#
#   scripts/release_update.sh keygen <key folder> [--no-password]
#       Makes <key folder>/release.key (secret, password-protected unless --no-password) and release.pub,
#       and prints the value for -DLAUNCHER_UPDATER_PUBKEY.
#   scripts/release_update.sh publish --key <release.key> --version <x.y.z> --target <linux|windows|macos>
#       --package <file> --url <https address the package will have> --out <folder> [--notes <text>]
#       Signs the package (minisign asks for the key's password), with the trusted comment
#       "brenvik-launcher <version> <target>", and writes <folder>/<package>.minisig and
#       <folder>/latest.json; a latest.json of the same version already there keeps its other targets.
#       Upload latest.json to /launcher/<target>/latest/latest.json on the update host, the package to --url.
set -euo pipefail

die() { echo "release_update.sh: $*" >&2; exit 2; }
command -v minisign >/dev/null || die "minisign is not installed (Debian package minisign)"

keygen() {
  local folder="${1:-}" password=()
  [[ -n "$folder" ]] || die "keygen needs a key folder"
  [[ "${2:-}" == "--no-password" ]] && password=(-W)
  mkdir -p "$folder"
  [[ ! -e "$folder/release.key" ]] || die "$folder/release.key exists: a release key is made once"
  (umask 077; minisign -G "${password[@]}" -p "$folder/release.pub" -s "$folder/release.key")
  echo "Configure the launcher with:"
  echo "  -DLAUNCHER_UPDATER_PUBKEY=$(base64 -w0 "$folder/release.pub")"
}

publish() {
  local key="" version="" target="" package="" url="" out="" notes=""
  while (($#)); do
    case "$1" in
      --key) key="$2" ;; --version) version="$2" ;; --target) target="$2" ;; --package) package="$2" ;;
      --url) url="$2" ;; --out) out="$2" ;; --notes) notes="$2" ;;
      *) die "unknown option $1" ;;
    esac
    shift 2 || die "option $1 needs a value"
  done
  [[ -f "$key" && -f "$package" && -n "$out" ]] || die "publish needs --key, --package and --out (existing files)"
  [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]] || die "--version must be a semantic version, not \"$version\""
  [[ "$target" =~ ^(linux|windows|macos)$ ]] || die "--target must be linux, windows or macos"
  [[ "$url" == https://* ]] || die "--url must be an https address"
  mkdir -p "$out"
  local signature="$out/$(basename "$package").minisig"
  # The launcher installs a package only when this signed comment names the version the feed offers and its target.
  minisign -S -s "$key" -m "$package" -x "$signature" -t "brenvik-launcher $version $target"
  python3 - "$out/latest.json" "$version" "$target" "$url" "$signature" "$notes" <<'PY'
import base64, datetime, json, os, sys
feed_path, version, target, url, signature_path, notes = sys.argv[1:]
feed = {}
if os.path.exists(feed_path):
    with open(feed_path) as f:
        feed = json.load(f)
    if feed.get("version") != version:
        feed = {}
with open(signature_path, "rb") as f:
    signature = base64.b64encode(f.read()).decode("ascii")
feed["version"] = version
feed["pub_date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
if notes:
    feed["notes"] = notes
feed.setdefault("platforms", {})[target] = {"url": url, "signature": signature}
with open(feed_path + ".tmp", "w") as f:
    json.dump(feed, f, indent=2)
    f.write("\n")
os.replace(feed_path + ".tmp", feed_path)
PY
  echo "Wrote $out/latest.json and $signature"
}

case "${1:-}" in
  keygen) shift; keygen "$@" ;;
  publish) shift; publish "$@" ;;
  *) sed -n '2,13p' "$0" >&2; exit 2 ;;
esac
