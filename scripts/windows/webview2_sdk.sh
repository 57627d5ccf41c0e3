#!/usr/bin/env bash
# Restores the WebView2 SDK (Microsoft.Web.WebView2, one pinned version) with `dotnet restore` into a cache folder:
#   webview2_sdk.sh CACHE_DIR
# and prints the package's root (the folder holding build/native/include and build/native/x64) as its last line.
# The folder is named by the version, so every clone on the machine reuses it; a lock lets one restore it while the
# others wait. The feed is whatever the client's own configuration names; the package's content hash is pinned in
# webview2_sdk.lock.json.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="$(mkdir -p "$1" && cd "$1" && pwd)"
version=1.0.4314.35
project="$here/webview2_sdk.csproj"

dir="$cache/webview2-sdk-$version"
root="$dir/packages/microsoft.web.webview2/$version"
needed=(build/native/include/WebView2.h build/native/include/WebView2EnvironmentOptions.h
  build/native/x64/WebView2Loader.dll build/native/x64/WebView2LoaderStatic.lib)
complete() {
  local file
  for file in "${needed[@]}"; do [ -f "$root/$file" ] || return 1; done
}

exec 9>"$dir.lock"
flock 9
if [ -f "$dir/.restored" ] && complete; then
  echo "webview2 sdk: $version restored in $dir" >&2
  echo "$root"
  exit 0
fi
command -v dotnet >/dev/null 2>&1 || { echo "webview2 sdk: the .NET SDK (dotnet) is not installed" >&2; exit 1; }
rm -rf "$dir" && mkdir -p "$dir/obj"
echo "webview2 sdk: restoring Microsoft.Web.WebView2 $version into $dir" >&2
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
# The project stays in the clone; its restore output and the package go to the cache. Locked mode: the package
# must have the content hash that webview2_sdk.lock.json records.
if ! dotnet restore "$project" --locked-mode -p:WebView2Version="$version" -p:SdkPackagesDir="$dir/packages/" \
  -p:BaseIntermediateOutputPath="$dir/obj/" -p:MSBuildProjectExtensionsPath="$dir/obj/" >"$dir/restore.log" 2>&1; then
  echo "webview2 sdk: dotnet restore failed; its output:" >&2
  cat "$dir/restore.log" >&2
  exit 1
fi
complete || { echo "webview2 sdk: the restored package lacks its native headers or loader in $root" >&2; exit 1; }
touch "$dir/.restored"
echo "$root"
