#!/usr/bin/env bash
# Runs one Windows program of the build through Wine (CMake's cross-compiling emulator).
# Usage: wine-run.sh WINE_ROOT PROGRAM [ARGS...]; WINE_ROOT holds the prefix and its home.
# The exit code is the program's.
set -euo pipefail
export WINE_ROOT=$1
shift
source "$(dirname "$0")/wine-env.sh"
exec wine "$@"
