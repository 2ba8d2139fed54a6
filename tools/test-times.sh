#!/usr/bin/env bash
# Prints each test executable's wall time (as CTest measured it) beside its own GoogleTest
# total, longest first, and fails when the wall time exceeds the total by more than
# SLACK_SECONDS (10): then something the test started held its output open after it ended, or
# its set-up took far too long.
# Usage: test-times.sh LastTest.log
set -euo pipefail
log=$1
slack=${SLACK_SECONDS:-10}
[ -f "$log" ] || { echo "test-times: no $log" >&2; exit 1; }
awk -v slack="$slack" '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; gtest[name] = ""; next }
  /^\[==========\] .* ran\. \([0-9]+ ms total\)/ {
    if (name != "") { match($0, /\(([0-9]+) ms total\)/); gtest[name] = substr($0, RSTART + 1, RLENGTH - 11) / 1000 }
    next
  }
  /^Test time = / { wall[name] = $4; order[++count] = name; name = ""; next }
  END {
    printf "%-36s %9s %12s %9s\n", "test executable", "wall s", "own total s", "over s"
    late = 0
    for (i = 1; i <= count; ++i) {
      n = order[i]
      if (gtest[n] == "") { printf "%-36s %9.1f %12s %9s\n", n, wall[n], "-", "-"; continue }
      over = wall[n] - gtest[n]
      mark = over > slack ? "  <- held " over " s after its own end" : ""
      if (over > slack) late = 1
      printf "%-36s %9.1f %12.1f %9.1f%s\n", n, wall[n], gtest[n], over, mark
    }
    if (late) { printf "test-times: a test executable outlasted its own total by more than %d s\n", slack > "/dev/stderr"; exit 1 }
  }' "$log" | { read -r header; echo "$header"; sort -k2 -n -r; }
