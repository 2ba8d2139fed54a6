#!/usr/bin/env bash
# Builds everything and runs every test through Wine, with a display of our own (Xvfb) for the
# tests that show windows. Tests that change machine-wide state run each in a prefix of its own,
# copied from a template prefix made here (tools/wine-run.sh); the others share the build
# tree's prefix. Each test is ended only when it hangs, and fails when something it started still
# holds its output after it ended (tools/wine-run.sh, tools/run-limited.py). Prints each test
# executable's wall time at the end. Stops what it started.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$top/build}")   # BUILD_DIR: another tree, e.g. a helper's
cores=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" >/dev/null
# BUILD_TARGETS: build only these targets (space-separated) instead of everything.
cmake --build "$build" -j "$cores" ${BUILD_TARGETS:+--target $BUILD_TARGETS desktop-holder}

wine_root="$build/wine"
source "$top/tools/display.sh"
source "$top/tools/prefix-session.sh"
# The display first: a prefix made without one can never show a window.
start_display
stop_all() {
  local own
  stop_prefix_server
  # A test ended by CTest's backstop leaves its prefix's wineserver behind.
  for own in "$wine_root"/own/*/prefix "$wine_root"/fresh-install/prefix; do
    [ -d "$own" ] && { WINEPREFIX="$own" wineserver -k 2>/dev/null || true; }
  done
  stop_display
}
trap stop_all EXIT
trap 'exit 143' TERM INT HUP   # ended from outside: still stop what was started

# The template that every test of its own prefix starts from: made once, never run in.
prefix_env "$wine_root/template"
make_prefix
# The shared prefix, where the tests that change nothing machine-wide run.
prefix_env "$wine_root"
make_prefix
# Our stand-ins for the system libraries that Wine leaves as stubs, when this tree built them.
if [ -f "$build/standins/newdev.dll" ] && [ -f "$build/standins/cfgmgr32.dll" ] && [ -f "$build/standins/printui.dll" ]; then
  "$top/tools/install-standins.sh" "$wine_root/template/prefix" "$build"
  "$top/tools/install-standins.sh" "$WINEPREFIX" "$build"
fi
rm -rf "$wine_root/own"

start_prefix_server   # one wineserver for the shared prefix's whole run
# Start Wine's own services and its desktop process now, away from ctest's pipes, and hold the
# desktop for the whole run: a service or desktop process that a test started would inherit its
# output and keep ctest waiting for it to close (tests/support/desktop_holder.cpp).
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
held="$wine_root/desktop-held"
rm -f "$held"
wine "$build/tests/desktop-holder.exe" "Z:${held//\//\\}" </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 200); do [ -e "$held" ] && break; sleep 0.1; done
[ -e "$held" ] || echo "run-tests: the desktop holder did not start" >&2

cd "$build"
# The tests mostly wait (the uninstaller's fixed waits, services, the spooler): run more of them
# than there are cores, but fewer when the machine is busy with other work (another build,
# another test run): three per core that is idle over two seconds before the tests start (the
# load average would still count our own build), at least two. TEST_JOBS sets another number.
idle_cores() {
  local before after
  before=$(grep '^cpu ' /proc/stat); sleep 2; after=$(grep '^cpu ' /proc/stat)
  awk -v a="$before" -v b="$after" -v cores="$cores" 'BEGIN {
    n = split(a, x, " "); split(b, y, " "); total = 0
    for (i = 2; i <= n; ++i) total += y[i] - x[i]
    idle = (y[5] - x[5]) + (y[6] - x[6])
    printf "%.1f", (total > 0 ? cores * idle / total : cores) }'
}
if [ -n "${TEST_JOBS:-}" ]; then
  test_jobs=$TEST_JOBS
  echo "run-tests: $test_jobs tests at once (TEST_JOBS)"
else
  idle=$(idle_cores)
  test_jobs=$(awk -v idle="$idle" -v cores="$cores" 'BEGIN {
    jobs = int(idle * 3 + 0.5); if (jobs < 2) jobs = 2; if (jobs > cores * 3) jobs = cores * 3
    print jobs }')
  echo "run-tests: $test_jobs tests at once ($idle of $cores cores idle)"
fi
status=0
ctest --output-on-failure -j "$test_jobs" "$@" || status=$?
"$top/tools/test-times.sh" "$build/Testing/Temporary/LastTest.log" || status=1
exit "$status"
