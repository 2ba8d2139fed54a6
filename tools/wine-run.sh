#!/usr/bin/env bash
# Runs one Windows program of the build through Wine (CMake's cross-compiling emulator).
# Usage: wine-run.sh WINE_ROOT PROGRAM [ARGS...]; WINE_ROOT holds the prefix and its home.
# The exit code is the program's.
#
# A test that changes machine-wide state (services, printers, devices, profiles...) runs with
# UNINST_OWN_PREFIX set to its name: it gets a prefix of its own, copied from the template that
# tools/run-tests.sh prepared (WINE_ROOT/template), with its own wineserver and its own display,
# so that such tests run side by side. When the program ends, every process of that prefix is
# ended with it (a script it left polling, a box left open).
#
# Under CTest (UNINST_TIME_LIMIT set) the program runs under tools/run-limited.py: a case that
# runs longer than UNINST_CASE_LIMIT seconds, or the program longer than UNINST_TIME_LIMIT, is
# ended and the message names the case; whatever still holds the test's output once the program
# and its prefix have ended is named, ended, and fails the test.
set -euo pipefail
# A step of this script that fails ends it: say which, or the test shows no output at all.
trap 'echo "wine-run: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
tools_dir=$(cd "$(dirname "$0")" && pwd)
# The system's Python: a version manager's shim in PATH (pyenv) costs seconds a start on a busy
# machine, and this script runs once per test.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
wine_root=$1
shift
source "$tools_dir/prefix-session.sh"

time_limit=${UNINST_TIME_LIMIT:-0}
case_limit=${UNINST_CASE_LIMIT:-0}
status=0
run_program() {  # run_program SETTLE PROGRAM ARGS...: the program's code in status
  local settle=$1
  shift
  if [ "$time_limit" -gt 0 ]; then
    "$python" "$tools_dir/run-limited.py" --total-limit "$time_limit" --case-limit "$case_limit" \
      --settle "$settle" -- wine "$@" || status=$?
  else
    wine "$@" || status=$?
  fi
  return 0
}

if [ -z "${UNINST_OWN_PREFIX:-}" ]; then
  prefix_env "$wine_root"   # the shared prefix, made by tools/run-tests.sh
  run_program "" "$@"
  exit "$status"
fi

template="$wine_root/template/prefix"
if [ ! -f "$template/.ready" ]; then
  echo "wine-run: no template prefix at $template (tools/run-tests.sh makes it)" >&2
  exit 1
fi
own_root="$wine_root/own/$UNINST_OWN_PREFIX"
rm -rf "$own_root"
mkdir -p "$own_root/home"
"$python" "$tools_dir/copy-prefix.py" "$template" "$own_root/prefix"
prefix_env "$own_root"   # the copy's prefix and home

UNINST_OWN_DISPLAY=1
source "$tools_dir/display.sh"
finish() {
  stop_prefix_server
  stop_display
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
start_display

# Wine's services and desktop start with the program and may take its output with them: they
# are ended with the prefix's wineserver before anything is judged to hold the test's output.
start_prefix_server
run_program "wineserver -k; wineserver -w" "$@"
finish
trap - EXIT
# A passed test's prefix is of no further use (removed behind the test's back, away from its
# output); a failed one's stays to be looked at.
if [ "$status" -eq 0 ]; then
  mv "$own_root" "$own_root.done.$$"
  rm -rf "$own_root.done.$$" </dev/null >/dev/null 2>&1 &
fi
exit "$status"
