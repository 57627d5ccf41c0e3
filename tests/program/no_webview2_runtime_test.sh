#!/usr/bin/env bash
# brenvik-launcher.exe under Wine, where no WebView2 Runtime is installed: the start ends as a fatal start-up error
# does, with a text on standard error that names the missing Runtime and exit status 101, and leaves nothing running.
#   no_webview2_runtime_test.sh WINE LAUNCHER_EXE
set -uo pipefail
wine="$1" exe="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A copy in a folder of its own (with any DLL the build put beside it): a process left running is found by that
# folder's name in its command line.
mkdir "$work/bin"
cp "$exe" "$work/bin/"
find "$(dirname "$exe")" -maxdepth 1 -iname '*.dll' -exec cp {} "$work/bin/" \;
launcher="$work/bin/$(basename "$exe")"

timeout 120 "$wine" "$launcher" >"$work/out" 2>"$work/err"
status=$?
failed=0
if [ "$status" -ne 101 ]; then
  echo "FAIL: exit status $status, not 101" >&2
  failed=1
fi
if ! grep -q 'error while running the application: .*WebView2 Runtime' "$work/err"; then
  echo "FAIL: standard error does not name the missing WebView2 Runtime as a fatal start-up error" >&2
  failed=1
fi
echo "--- standard error:" >&2
cat "$work/err" >&2

# Nothing of the start may stay: no process whose command line names the copy's folder, within a few seconds.
marker="$(basename "$work")"
left=""
for _ in $(seq 50); do
  left="$(pgrep -af -- "$marker" | grep -v -e "pgrep" -e "$0" || true)"
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  echo "FAIL: still running after the start ended:" >&2
  echo "$left" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "PASS: exit status 101, the missing WebView2 Runtime named, nothing left running"
exit "$failed"
