#!/usr/bin/env bash
# The main job: the demo suite installed into a fresh Wine prefix of the build tree, the wizard
# driven through a full uninstall (Cancel to the restart question), inventories before and
# after, a picture of every page, and build/demo/report.html with the before/after table, the
# pictures and the timings. One line per stage as it goes; the last line gives the counts.
#
# BUILD_DIR: another build tree (default build/). SETUP: another description, relative to the
# top folder or absolute (default demo/SetupInfo.xml; demo/UnicodeSetupInfo.xml holds texts
# outside ASCII). INTERACTIVE=1 with DISPLAY set: the wizard
# shows on that display and a person clicks through it; the demo only watches and takes the
# pictures (answering OK to the restart question there ends every program of the demo prefix).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$top/build}")
demo="$build/demo"
description=${SETUP:-demo/SetupInfo.xml}
case "$description" in /*) ;; *) description="$top/$description" ;; esac
[ -f "$description" ] || { echo "demo: no description at $description" >&2; exit 1; }
interactive=0
if [ "${INTERACTIVE:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then interactive=1; fi

t0=$(date +%s.%N)
stage_t=$t0
timings=()   # "stage|seconds"
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
stage() {    # stage DONE-TEXT: one line with the stage's time, kept for the report
  local took
  set -- "${1//$'\r'/}"   # a Windows line end left in a tool's line would split the stage's row
  took=$(since "$stage_t")
  timings+=("$1|$took")
  printf 'demo: %-52s %6s s\n' "$1" "$took"
  stage_t=$(date +%s.%N)
}
fail() { echo "demo: $*" >&2; exit 1; }
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# ---- bootstrap and build ------------------------------------------------------------------
bash "$top/tools/bootstrap.sh"
mkdir -p "$build"
stage "bootstrap: tools present"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" >"$build/demo-build.log" 2>&1 ||
  { tail -n 30 "$build/demo-build.log" >&2; fail "cmake failed (log: $build/demo-build.log)"; }
cmake --build "$build" -j "$(nproc)" --target demo-suite-programs >>"$build/demo-build.log" 2>&1 ||
  { tail -n 30 "$build/demo-build.log" >&2; fail "build failed (log: $build/demo-build.log)"; }
stage "build: the uninstaller, its libraries and the tools"
tools="$build/out/tools"

# ---- a fresh prefix, the display first ----------------------------------------------------
rm -rf "$demo"
mkdir -p "$demo/shots"
source "$top/tools/display.sh"
if [ "$interactive" = 1 ]; then
  unset UNINST_OWN_DISPLAY
else
  UNINST_OWN_DISPLAY=1 start_display   # before the prefix: a prefix made without one shows no window
fi
source "$top/tools/prefix-session.sh"
prefix_env "$demo/wine"                # the prefix, with HOME inside the build tree
source "$top/tools/harness/harness.sh"  # the installed Uninstall.exe, the shared driver scripts
start_prefix_session "$build"
stage "prefix: fresh, in $(realpath --relative-to="$top" "$WINE_ROOT"), display $DISPLAY"

# ---- the suite ------------------------------------------------------------------------------
wine "$tools/suite-install.exe" "$(winpath "$description")" --start-programs --start-scan-push </dev/null >"$demo/install.log" 2>&1 ||
  { tail -n 20 "$demo/install.log" >&2; fail "the demo suite did not install (log: $demo/install.log)"; }
stage "install: $(tail -n 2 "$demo/install.log" | grep -m1 '^suite-install:' | sed 's/^suite-install: //')"
inventory() {  # inventory FILE: exit 0 nothing of the suite left, 1 some left
  local status=0
  wine "$tools/suite-inventory.exe" "$(winpath "$description")" </dev/null >"$1" 2>&1 || status=$?
  [ "$status" -le 1 ] || { tail -n 20 "$1" >&2; fail "the inventory failed (log: $1)"; }
  sed -i 's/\r$//' "$1"
}
inventory "$demo/inventory-before.txt"
stage "inventory before: $(grep -m1 '^summary:' "$demo/inventory-before.txt" | sed 's/^summary: //')"

# ---- the wizard -------------------------------------------------------------------------------
find_installed_uninstaller || fail "the suite's Uninstall.exe is not in the prefix"
summary_of() { grep -m1 '^summary:' "$1" | sed 's/^summary: //'; }
changed() {  # changed BEFORE AFTER: "role, kind, name, state before -> after" for each item whose state differs
  awk 'NR == FNR { if ($0 ~ /, (present|absent)$/) { k = $0; sub(/, [a-z]+$/, "", k); s = $0; sub(/.*, /, "", s); state[k] = s }; next }
       $0 ~ /, (present|absent)$/ { k = $0; sub(/, [a-z]+$/, "", k); s = $0; sub(/.*, /, "", s); if (state[k] != s) print k ", " state[k] " -> " s }' "$1" "$2"
}
if [ "$interactive" = 0 ]; then
  # First with the scanner program running: the wizard must refuse, and nothing may change.
  driver_script refused.txt "$demo/refused-steps.txt"
  wine "$tools/wizard-driver.exe" --out "$(winpath "$demo/shots")" "$(winpath "$demo/refused-steps.txt")" </dev/null \
    >"$demo/refused.log" 2>&1 || true
  sed -i 's/\r$//' "$demo/refused.log"
  inventory "$demo/inventory-refused.txt"
  changed "$demo/inventory-before.txt" "$demo/inventory-refused.txt" >"$demo/changed-refused.txt"
  if grep -q ' page progress' "$demo/refused.log"; then fail "the uninstall started with the scanner program running"; fi
  grep -q ' box ' "$demo/refused.log" || fail "no refusal with the scanner program running (log: $demo/refused.log)"
  stage "refused with the scanner program running: $(wc -l <"$demo/changed-refused.txt") items changed"
  # The user closes the scanner program, as the refusal asks.
  pushname=$(sed -n 's:.*<pushexe>\(.*\)</pushexe>.*:\1:p' "$description" | head -n 1)
  pushname=${pushname##*\\}
  [ -z "$pushname" ] || wine taskkill /f /im "$pushname" </dev/null >/dev/null 2>&1 || true
  sleep 1
  inventory "$demo/inventory-closed.txt"
  # Then one printer alone: the first queue of the list.
  driver_script single-printer.txt "$demo/single-steps.txt" CHOSEN_ITEM=0 ADDED_ITEM=1
  wine "$tools/wizard-driver.exe" --out "$(winpath "$demo/shots")" "$(winpath "$demo/single-steps.txt")" </dev/null \
    >"$demo/single.log" 2>&1 || true
  sed -i 's/\r$//' "$demo/single.log"
  inventory "$demo/inventory-single.txt"
  changed "$demo/inventory-closed.txt" "$demo/inventory-single.txt" >"$demo/changed-single.txt"
  stage "single printer: $(grep -c ', printer, ' "$demo/changed-single.txt" || true) queue removed, $(wc -l <"$demo/changed-single.txt") items changed"
fi
steps="$demo/wizard-steps.txt"
if [ "$interactive" = 1 ]; then
  echo "demo: the wizard shows on $DISPLAY: click Uninstall All, then Finish, and answer Cancel"
  driver_script demo-watch.txt "$steps"
else
  driver_script demo-full-uninstall.txt "$steps"
fi
driver_status=0
# The driver's own lines go to the log; the stages show as they come.
wine "$tools/wizard-driver.exe" --out "$(winpath "$demo/shots")" "$(winpath "$steps")" </dev/null 2>"$demo/wizard.err" |
  tee "$demo/wizard.log" | while IFS= read -r line; do
    line=${line%$'\r'}
    ms=$(awk '{ printf "%.1f", $1 / 1000 }' <<<"$line")
    event=${line#*[0-9] }
    at() { printf 'demo: %-52s at %6s s\n' "$1" "$ms"; }
    case "$event" in
      "page confirm")     at "wizard: confirmation page shown" ;;
      "click 1")          clicks=$(( ${clicks:-0} + 1 ))
                          if [ "$clicks" = 1 ]; then at "wizard: Uninstall All clicked"; else at "wizard: Finish clicked"; fi ;;
      "page progress")    at "wizard: progress page, the uninstall runs" ;;
      bar\ 5[0-9]*|bar\ [6-9][0-9]*|bar\ 100) at "wizard: bar half way (${event#bar })" ;;
      "page complete")    at "wizard: completion page shown" ;;
      box\ *)             [ -n "${box_said:-}" ] || at "wizard: message box shown"; box_said=1 ;;
      "answer 2")         at "wizard: restart question answered Cancel" ;;
      exit\ *)            at "wizard: the uninstaller ended (${event})" ;;
      fail*|timeout*|refused*|"ended by"*) printf 'demo: wizard: %s\n' "$event" ;;
    esac
  done || driver_status=$?
sed -i 's/\r$//' "$demo/wizard.log"
grep -q ' done$' "$demo/wizard.log" || driver_status=1
# The exit script deletes the uninstaller once it has ended; the inventory comes after it.
for _ in $(seq 1 150); do [ -e "$uninstaller" ] || break; sleep 0.2; done
sleep 1
stage "wizard: $( [ "$driver_status" = 0 ] && echo "full uninstall driven to the end" || echo "the run stopped early (log: build/demo/wizard.log)")"

# ---- after ----------------------------------------------------------------------------------------
inventory "$demo/inventory-after.txt"
stage "inventory after: $(grep -m1 '^summary:' "$demo/inventory-after.txt" | sed 's/^summary: //')"
for picture in "$demo"/shots/*.bmp; do
  [ -e "$picture" ] || continue
  convert "$picture" "${picture%.bmp}.png" && rm -f "$picture"
done
stage "pictures: $(find "$demo/shots" -name '*.png' | wc -l) saved"

total=$(since "$t0")
printf '%s\n' "${timings[@]}" >"$demo/timings.txt"
python3 "$top/tools/demo-report.py" "$demo" "$total" "$description" "$top/docs"
read -r n m k l <"$demo/counts.txt"
echo "demo: report at $(realpath --relative-to="$PWD" "$demo/report.html" 2>/dev/null || echo "$demo/report.html") (whole demo $(printf '%.0f' "$total") s)"
# The counts are the verdict and stay the last line (make adds nothing after a success).
echo "demo: suite items before $n, after $m; neighbours kept $k of $l$(cat "$demo/gaps.txt")"
