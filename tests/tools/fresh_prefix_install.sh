#!/usr/bin/env bash
# The demo installer run at once on a Wine prefix that was just made, as a person or a script
# does it: `wineboot -i`, then the installer with both start switches while Wine's service
# manager is still starting the prefix's own services. Every item must be made (the inventory
# finds every suite item and neighbour present) and the installer must exit with 0; the time it
# took is printed. The prefix lives in the build tree with HOME beside it, made after the display
# is up, and its wineserver is stopped at the end, pass or fail.
# Usage: fresh_prefix_install.sh BUILD_DIR
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
root="$build/wine/fresh-install"
tools="$build/out/tools"
description="$top/demo/SetupInfo.xml"
windows_description="Z:${description//\//\\}"

source "$top/tools/display.sh"
finish() {
  WINEPREFIX="$root/prefix" wineserver -k 2>/dev/null || true
  stop_display
}
trap finish EXIT

rm -rf "$root"
mkdir -p "$root/home"
export HOME="$root/home" WINEPREFIX="$root/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A prefix made without a display can never show a window.
start_display || exit 1

fail() { echo "FAILED: $*"; exit 1; }
seconds_since() { echo "$(( ($(date +%s%N) - $1) / 1000000 ))" | awk '{ printf "%.1f", $1 / 1000 }'; }

# Every Wine program's output goes to a file: a service or desktop process started here keeps
# the pipes it inherited open until the prefix ends.
began=$(date +%s%N)
wineboot -i </dev/null >"$root/wineboot.log" 2>&1 || fail "wineboot -i (see $root/wineboot.log)"
echo "prefix made in $(seconds_since "$began") s"

began=$(date +%s%N)
wine "$tools/suite-install.exe" "$windows_description" --start-programs --start-scan-push \
  </dev/null >"$root/install.log" 2>"$root/install.err"
status=$?
sed -i 's/\r$//' "$root/install.log"   # the console's line ends
echo "install on the fresh prefix: exit $status in $(seconds_since "$began") s"
grep -v '^made ' "$root/install.log"
[ "$status" = 0 ] || fail "suite-install exited with $status"
grep -q '^suite-install: [0-9]* items made, 0 already there, 0 failed' "$root/install.log" ||
  fail "not every item was made"
# The items themselves take a few seconds; a longer install waited for the service manager and
# must say so.
own=$(sed -n 's/^suite-install: .* in \([0-9]*\)\.[0-9] s.*/\1/p' "$root/install.log")
if [ "${own:-0}" -ge 15 ] && ! grep -q '^waited .* for the service manager' "$root/install.log"; then
  fail "the install took $own s and does not say what it waited for"
fi

wine "$tools/suite-inventory.exe" "$windows_description" </dev/null >"$root/inventory.log" 2>&1
sed -i 's/\r$//' "$root/inventory.log"
summary=$(grep '^summary:' "$root/inventory.log")
echo "$summary"
made=$(sed -n 's/^suite-install: \([0-9]*\) items made.*/\1/p' "$root/install.log")
listed=$(grep -c '^\(suite\|neighbour\|platform-gap\), ' "$root/inventory.log")
[ "$made" = "$listed" ] || fail "$made items made, the inventory lists $listed"
grep -q '^summary: suite items [0-9]* present, 0 absent; neighbours [0-9]* present, 0 absent\($\|;\)' <<<"$summary" ||
  fail "items absent after the install: $(grep ', absent$' "$root/inventory.log" | tr '\n' ';')"
echo "passed"
