#!/usr/bin/env bash
# make bench: three runs, each on a fresh install of the demo suite in a prefix of the build
# tree, each figure a ratio measured within the same run:
#   - full uninstall: wall time from the Uninstall All click to the finished report, against
#     the sum of the waits the program made meanwhile (every Sleep it called, counted by the
#     wizard driver's probe as it happened): the overhead must stay under 5%;
#   - start-up: process start to the confirmation page shown with its printer list, against
#     the listing yardstick (tools/bench-baseline-listing: one list view filled with the local
#     printer queues, three buttons) started the same way: at most 1.1x. A single start under
#     Wine varies by a factor of two, so each run starts both STARTS times in turn (the
#     uninstaller cancelled at its first page) and compares the medians;
#   - working set of the uninstaller at its first page, and its peak over the whole run,
#     against the listing yardstick's (both carry the driver's probe): at most 3 MB and 6 MB
#     above it. tools/bench-platform-costs measures what Wine keeps in the program that Windows
#     keeps elsewhere (screen bitmaps, the spooler's provider) or charges far less for (a
#     thread); both figures are also given less that. It also times two platform calls that
#     the run makes and Wine makes slow (reading every process's name, starting a program and
#     waiting for it): the overhead is also given less their time.
# The plain yardstick (tools/bench-baseline, its list left empty) is measured beside it for the
# record. The medians and the machine go into docs/performance.md, between its bench markers;
# the run of the median overhead is drawn as a timeline, docs/bench-timeline.png (a copy in
# build/bench/), with gnuplot: each step of the sequence a bar of its fixed waits, its service
# waits and the program's own work.
# BUILD_DIR: another build tree (default build/). RUNS: number of runs (default 3). STARTS:
# alternating starts of each per run for the start-up figure (default 9).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$top/build}")
bench="$build/bench"
runs=${RUNS:-3}
starts=${STARTS:-9}
description="$top/demo/SetupInfo.xml"
doc="$top/docs/performance.md"
picture="$top/docs/bench-timeline.png"
fail() { echo "bench: $*" >&2; exit 1; }
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

bash "$top/tools/bootstrap.sh"
mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" >"$build/bench-build.log" 2>&1 ||
  { tail -n 30 "$build/bench-build.log" >&2; fail "cmake failed"; }
cmake --build "$build" -j "$(nproc)" --target Uninstall UninstallEnglish UninstallArabic Kvrsrc64 newdev cfgmgr32 \
  printui suite-install suite-inventory suite-idle wizard-driver wizard-probe bench-baseline bench-baseline-listing \
  bench-platform-costs >>"$build/bench-build.log" 2>&1 ||
  { tail -n 30 "$build/bench-build.log" >&2; fail "build failed (log: $build/bench-build.log)"; }
tools="$build/out/tools"
echo "bench: built"

rm -rf "$bench"
mkdir -p "$bench"
source "$top/tools/display.sh"
UNINST_OWN_DISPLAY=1 start_display
source "$top/tools/prefix-session.sh"
prefix_env "$bench/wine"
source "$top/tools/harness/harness.sh"  # the installed Uninstall.exe, the shared driver scripts
start_prefix_session "$build"
echo "bench: fresh prefix in $(realpath --relative-to="$top" "$WINE_ROOT")"

# Runs a driver script; its lines go to LOG. drive SCRIPT LOG
drive() {
  local status=0
  # A driver that Wine leaves hanging (seen once: its heap corrupted while it loaded the probe)
  # must not hold the bench: every step of it has its own time limit, all far below this one.
  timeout 600 wine "$tools/wizard-driver.exe" --out "$(winpath "$bench")" "$(winpath "$1")" </dev/null >"$2" 2>"$2.err" || status=$?
  sed -i 's/\r$//' "$2"
  [ "$status" = 0 ] || { tail -n 15 "$2" >&2; fail "driver run failed (log: $2)"; }
}
# The time (ms) of the first line whose event is EXACTLY, or starts with PREFIX. at LOG EVENT
at() { awk -v e="$2" '{ t = $1; $1 = ""; sub(/^ /, ""); if ($0 == e || index($0, e " ") == 1) { print t; exit } }' "$1"; }

for yardstick in bench-baseline bench-baseline-listing; do
  cat >"$bench/$yardstick-steps.txt" <<EOF
start "$(winpath "$tools/$yardstick.exe")"
wait-page confirm 60000
probe
memory
close
wait-exit 30000
EOF
done

# One figure of a run's platform costs. platform RUN NAME
platform() { sed -n "s/^platform $2 \([0-9.-]*\).*/\1/p" "$bench/platform-$1.log" | head -n 1; }
# The median of the times to the first page of a run's alternating starts. median_start KIND RUN
median_start() {
  for log in "$bench/start-$1-$2-"*.log; do at "$log" "page confirm"; done | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The plain yardstick's start-up in a run: the mean of its two starts; a yardstick's working set
# (now, at its page, or its peak): the larger of the two. yardstick_start KIND RUN;
# yardstick_memory KIND RUN now|peak
yardstick_start() {
  awk -v a="$(at "$bench/$1-$2-a.log" "page confirm")" -v b="$(at "$bench/$1-$2-b.log" "page confirm")" \
    'BEGIN { if (a != "" && b != "") printf "%.1f", (a + b) / 2 }'
}
yardstick_memory() {
  sed -n "s/.* memory peak \([0-9]*\) KB now \([0-9]*\) KB.*/\\$([ "$3" = now ] && echo 2 || echo 1)/p" \
    "$bench/$1-$2-a.log" "$bench/$1-$2-b.log" | sort -n | tail -n 1
}

results="$bench/results.txt"
: >"$results"
for run in $(seq 1 "$runs"); do
  wine "$tools/suite-install.exe" "$(winpath "$description")" --start-programs </dev/null >"$bench/install-$run.log" 2>&1 ||
    { tail -n 20 "$bench/install-$run.log" >&2; fail "the demo suite did not install (run $run)"; }
  find_installed_uninstaller || fail "no Uninstall.exe in the prefix"
  # What the platform charges for the wizard's thread, bitmaps and spooler provider (KB).
  pictures=$(find "$(dirname "$uninstaller")" -maxdepth 1 -iname kvrsrc64.dll | head -n 1)
  [ -n "$pictures" ] || fail "no Kvrsrc64.dll beside the installed Uninstall.exe"
  wine "$tools/bench-platform-costs.exe" "$(winpath "$pictures")" </dev/null >"$bench/platform-$run.log" 2>&1 ||
    { cat "$bench/platform-$run.log" >&2; fail "the platform's costs could not be measured (run $run)"; }
  cost_thread=$(platform "$run" thread)
  cost_first=$(platform "$run" first-page-bitmaps)
  cost_run=$(platform "$run" run-bitmaps)
  cost_spooler=$(platform "$run" spooler-provider)
  cost_listing=$(platform "$run" process-listing-ms)
  cost_start=$(platform "$run" process-start-ms)
  driver_script run-to-the-end.txt "$bench/wizard-steps.txt"
  # Start-up: the uninstaller and the listing yardstick in turn, each to its first page.
  cat >"$bench/start-uninstaller-steps.txt" <<EOF
start "$uninstaller_win"
wait-page confirm 60000
press 2
answer ok 30000
wait-exit 30000
EOF
  for start in $(seq 1 "$starts"); do
    drive "$bench/start-uninstaller-steps.txt" "$bench/start-uninstaller-$run-$start.log"
    drive "$bench/bench-baseline-listing-steps.txt" "$bench/start-listing-$run-$start.log"
  done
  # The yardsticks before and after the uninstaller, so that neither profits from the other.
  drive "$bench/bench-baseline-listing-steps.txt" "$bench/listing-$run-a.log"
  drive "$bench/bench-baseline-steps.txt" "$bench/plain-$run-a.log"
  drive "$bench/wizard-steps.txt" "$bench/wizard-$run.log"
  drive "$bench/bench-baseline-steps.txt" "$bench/plain-$run-b.log"
  drive "$bench/bench-baseline-listing-steps.txt" "$bench/listing-$run-b.log"
  for _ in $(seq 1 150); do [ -e "$uninstaller" ] || break; sleep 0.2; done   # the exit script

  w="$bench/wizard-$run.log"
  start_u=$(median_start uninstaller "$run")
  start_l=$(median_start listing "$run")
  start_p=$(yardstick_start plain "$run")
  clicked=$(at "$w" "click 1")
  finished=$(sed -n 's/.* report finished at \([0-9.]*\)$/\1/p' "$w" | head -n 1)
  waits_ms=$(sed -n 's/.* waits [0-9]* requested \([0-9]*\) ms .*/\1/p' "$w" | head -n 1)
  waits_n=$(sed -n 's/.* waits \([0-9]*\) requested .*/\1/p' "$w" | head -n 1)
  first_u=$(sed -n 's/.* memory peak [0-9]* KB now \([0-9]*\) KB.*/\1/p' "$w" | head -n 1)
  peak_u=$(sed -n 's/.* memory peak \([0-9]*\) KB .*/\1/p' "$w" | tail -n 1)
  now_l=$(yardstick_memory listing "$run" now)
  now_p=$(yardstick_memory plain "$run" now)
  peak_l=$(yardstick_memory listing "$run" peak)
  peak_p=$(yardstick_memory plain "$run" peak)
  [ -n "$start_u" ] && [ -n "$start_l" ] && [ -n "$start_p" ] && [ -n "$clicked" ] && [ -n "$finished" ] &&
    [ -n "$waits_ms" ] && [ -n "$first_u" ] && [ -n "$peak_u" ] && [ -n "$now_l" ] && [ -n "$now_p" ] &&
    [ -n "$peak_l" ] && [ -n "$peak_p" ] && [ -n "$cost_thread" ] && [ -n "$cost_first" ] && [ -n "$cost_run" ] &&
    [ -n "$cost_spooler" ] && [ -n "$cost_listing" ] && [ -n "$cost_start" ] ||
    fail "run $run: a figure is missing (logs in $bench)"
  echo "run=$run start_uninstaller=$start_u start_listing=$start_l start_plain=$start_p clicked=$clicked" \
    "finished=$finished waits_ms=$waits_ms waits_count=$waits_n first_page_kb=$first_u peak_kb=$peak_u" \
    "listing_now_kb=$now_l plain_now_kb=$now_p listing_peak_kb=$peak_l plain_peak_kb=$peak_p" \
    "wine_thread_kb=$cost_thread wine_first_page_bitmaps_kb=$cost_first wine_run_bitmaps_kb=$cost_run" \
    "wine_spooler_provider_kb=$cost_spooler process_listing_ms=$cost_listing process_start_ms=$cost_start" >>"$results"
  awk -v r="$run" -v su="$start_u" -v sl="$start_l" -v c="$clicked" -v f="$finished" -v w="$waits_ms" \
      -v fu="$first_u" -v pu="$peak_u" -v nl="$now_l" -v pl="$peak_l" \
    'BEGIN { printf "bench: run %d: uninstall %.2f s for %.2f s of waits (%.3fx); start-up %.0f ms vs %.0f ms (%.2fx); first page %.1f MB vs %.1f MB (+%.1f MB); peak %.1f MB vs %.1f MB (+%.1f MB)\n",
             r, (f - c) / 1000, w / 1000, (f - c) / w, su, sl, su / sl, fu / 1024, nl / 1024, (fu - nl) / 1024, pu / 1024, pl / 1024, (pu - pl) / 1024 }'
done

machine_cpu=$(sed -n 's/^model name\s*:\s*//p' /proc/cpuinfo | head -n 1)
machine=$(printf '%s, %s cores, %s MB memory; %s; %s; %s' "${machine_cpu:-unknown CPU}" "$(nproc)" \
  "$(awk '/MemTotal/ { printf "%d", $2 / 1024 }' /proc/meminfo)" "$(. /etc/os-release && echo "$PRETTY_NAME")" \
  "$(uname -sr)" "$(wine --version 2>/dev/null)")
python3 "$top/tools/bench-report.py" "$results" "$doc" "$machine" "$(date -u +%Y-%m-%d)" >"$bench/report.txt"
grep '^bench: ' "$bench/report.txt"
median_run=$(sed -n 's/^median-run //p' "$bench/report.txt")
python3 "$top/tools/bench-timeline.py" "$bench/wizard-$median_run.log" "$build/Uninstall.map" "$bench/timeline.png" \
  "run $median_run of $runs" >"$bench/timeline.log" 2>&1 ||
  { cat "$bench/timeline.log" >&2; fail "the timeline could not be drawn"; }
cp "$bench/timeline.png" "$picture"
echo "bench: timeline of run $median_run in $(realpath --relative-to="$PWD" "$picture" 2>/dev/null || echo "$picture")"
echo "bench: written to $(realpath --relative-to="$PWD" "$doc" 2>/dev/null || echo "$doc")"
