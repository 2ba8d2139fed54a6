#!/usr/bin/env bash
# The main job: a demo suite installed into a Wine prefix, the wizard driven through a full
# uninstall, inventories before and after, screenshots. The wizard is not complete yet: this
# builds the program and says so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" >/dev/null
cmake --build "$top/build" -j "$(nproc)"
echo "demo: the wizard run is not available yet; build/out/ holds what is built so far:"
ls -1 "$top/build/out"
