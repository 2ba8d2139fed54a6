#!/usr/bin/env bash
# Builds everything and runs every test through Wine in the build tree's prefix, with a
# display of our own (Xvfb) for the tests that show windows. Stops what it started.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$top/build}")   # BUILD_DIR: another tree, e.g. a helper's
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" >/dev/null
# BUILD_TARGETS: build only these targets (space-separated) instead of everything.
cmake --build "$build" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS}

export WINE_ROOT="$build/wine"
source "$top/tools/wine-env.sh"
# Our stand-ins for the system libraries that Wine leaves as stubs, when this tree built them.
if [ -f "$build/standins/newdev.dll" ] && [ -f "$build/standins/cfgmgr32.dll" ] && [ -f "$build/standins/printui.dll" ]; then
  "$top/tools/install-standins.sh" "$WINEPREFIX" "$build"
fi
source "$top/tools/display.sh"
start_display
trap 'wineserver -k 2>/dev/null || true; stop_display' EXIT
wineserver -p   # keep one wineserver for the whole run
# Start Wine's own services now, away from ctest's pipes: a service that inherited a test's
# output would keep ctest waiting for it to close.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
