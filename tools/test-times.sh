#!/usr/bin/env bash
# Prints each test executable's wall time (as CTest measured it) beside its own GoogleTest
# total, longest first, with what lies between them: its prefix's set-up and teardown. Nothing
# is judged here: a process that held a test's output after the test ended is named by the
# runner and fails that test (tools/run-limited.py).
# Usage: test-times.sh LastTest.log
set -euo pipefail
log=$1
[ -f "$log" ] || { echo "test-times: no $log" >&2; exit 1; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; gtest[name] = ""; next }
  /^\[==========\] .* ran\. \([0-9]+ ms total\)/ {
    if (name != "") { match($0, /\(([0-9]+) ms total\)/); gtest[name] = substr($0, RSTART + 1, RLENGTH - 11) / 1000 }
    next
  }
  /^Test time = / { wall[name] = $4; order[++count] = name; name = ""; next }
  END {
    printf "%-36s %9s %12s %9s\n", "test executable", "wall s", "own total s", "around s"
    for (i = 1; i <= count; ++i) {
      n = order[i]
      if (gtest[n] == "") { printf "%-36s %9.1f %12s %9s\n", n, wall[n], "-", "-"; continue }
      printf "%-36s %9.1f %12.1f %9.1f\n", n, wall[n], gtest[n], wall[n] - gtest[n]
    }
  }' "$log" | { read -r header; echo "$header"; sort -k2 -n -r; }
