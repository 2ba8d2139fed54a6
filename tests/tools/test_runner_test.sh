#!/usr/bin/env bash
# The runner's limits and its check for a process left holding a test's output, on small
# programs of the build machine that behave as a test executable would (GoogleTest's lines).
# Usage: test_runner_test.sh SOURCE_DIR [BUILD_DIR]
# With a build tree, a real test executable that hangs under Wine is ended the same way.
set -uo pipefail
runner="$1/tools/run-limited.py"
python3() { if [ -x /usr/bin/python3 ]; then /usr/bin/python3 "$@"; else command python3 "$@"; fi; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME EXPECTED_CODE PATTERN OUTPUT_FILE CODE: the code and a line of the output
check() {
  local name=$1 expected=$2 pattern=$3 output=$4 code=$5
  if [ "$code" -ne "$expected" ] || ! grep -qE "$pattern" "$output"; then
    echo "FAILED: $name: exit code $code (expected $expected), output:"; sed 's/^/  | /' "$output"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

# A case that never ends is ended by the case limit, with the case's name.
cat >"$work/hangs.sh" <<'EOF'
echo "[ RUN      ] Removal.FirstCase"; echo "[       OK ] Removal.FirstCase (1 ms)"
echo "[ RUN      ] Removal.CaseThatHangs"; exec sleep 600
EOF
python3 "$runner" --case-limit 2 --total-limit 120 -- bash "$work/hangs.sh" >"$work/out" 2>&1
check "a hanging case is ended and named" 124 \
  'ended by the time limit: the case Removal.CaseThatHangs ran [0-9]+ s' "$work/out" $?

# Many short cases, and a long case that reports its steps: the case limit counts the time
# without progress, not the whole program nor the whole case.
cat >"$work/steady.sh" <<'EOF'
for i in 1 2 3 4; do echo "[ RUN      ] Removal.Case$i"; sleep 1; echo "[       OK ] Removal.Case$i (1000 ms)"; done
echo "[ RUN      ] Removal.LongCase"
for i in 1 2 3 4 5 6; do sleep 1; echo "[ case     ] step $i"; done
echo "[       OK ] Removal.LongCase (6000 ms)"
echo "[  PASSED  ] 5 tests."
EOF
python3 "$runner" --case-limit 2 --total-limit 120 -- bash "$work/steady.sh" >"$work/out" 2>&1
check "steady progress is never ended" 0 '\[  PASSED  \] 5 tests' "$work/out" $?

# The whole program's limit names the case that was running.
python3 "$runner" --case-limit 100 --total-limit 2 -- bash "$work/hangs.sh" >"$work/out" 2>&1
check "the program's limit names the running case" 124 \
  'beyond its limit of 2 s; the case Removal.CaseThatHangs was running' "$work/out" $?

# A process the program left behind with its output is named, ended, and fails the run.
cat >"$work/leaves.sh" <<'EOF'
echo "[  PASSED  ] 1 test."
( exec -a left-behind-poller sleep 300 ) &
echo $! >"${0%.sh}.pid"
exit 0
EOF
python3 "$runner" --grace 1 -- bash "$work/leaves.sh" >"$work/out" 2>&1
check "a process holding the output is named and fails the run" 125 \
  'held the test output after the test ended: process [0-9]+: left-behind-poller' "$work/out" $?
pgrep -f left-behind-poller >/dev/null && { echo "FAILED: the holder was not ended"; failures=$((failures + 1)); }

# What the teardown ends does not count: the settle command runs before anything is judged.
python3 "$runner" --grace 1 --settle "kill \$(cat '$work/leaves.pid')" -- bash "$work/leaves.sh" >"$work/out" 2>&1
check "a holder ended by the teardown is not counted" 0 '\[  PASSED  \]' "$work/out" $?

# The program's own exit code passes through.
python3 "$runner" -- bash -c 'echo "[  FAILED  ] 1 test"; exit 3' >"$work/out" 2>&1
check "the program's exit code passes through" 3 'FAILED' "$work/out" $?

# A real test executable under Wine, through the runner CTest uses: a case that hangs is ended by
# its limit and named, and nothing of it holds the output afterwards.
if [ -n "${2:-}" ]; then
  build=$2
  UNINST_TIME_LIMIT=600 UNINST_CASE_LIMIT=15 UNINST_HANG_ON_PURPOSE=1 \
    bash "$1/tools/wine-run.sh" "$build/wine" "$build/tests/base_tests/base_tests.exe" \
    --gtest_filter=Harness.HangsOnlyWhenAskedTo >"$work/out" 2>&1
  check "a hanging case under Wine is ended and named" 124 \
    'ended by the time limit: the case Harness.HangsOnlyWhenAskedTo ran [0-9]+ s' "$work/out" $?
fi

[ "$failures" -eq 0 ] && echo "test runner: every check passed"
exit "$failures"
