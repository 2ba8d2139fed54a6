#!/usr/bin/env bash
# make bench: three runs, each on a fresh install of the demo suite in a prefix of the build
# tree, each figure a ratio measured within the same run:
#   - full uninstall: wall time from the Uninstall All click to the finished report, against
#     the sum of the waits the program made meanwhile (every Sleep it called, counted by the
#     wizard driver's probe as it happened): the overhead must stay under 5%;
#   - start-up: process start to the confirmation page shown, against the yardstick dialog
#     (tools/bench-baseline: one list view, three buttons) started the same way: at most 1.1x;
#   - peak working set of the uninstaller over the run against the yardstick's (both carry the
#     driver's probe): at most 3 MB above it.
# The medians and the machine go into docs/performance.md, between its bench markers.
# BUILD_DIR: another build tree (default build/). RUNS: number of runs (default 3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$top/build}")
bench="$build/bench"
runs=${RUNS:-3}
description="$top/demo/SetupInfo.xml"
doc="$top/docs/performance.md"
fail() { echo "bench: $*" >&2; exit 1; }
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

bash "$top/tools/bootstrap.sh"
mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" >"$build/bench-build.log" 2>&1 ||
  { tail -n 30 "$build/bench-build.log" >&2; fail "cmake failed"; }
cmake --build "$build" -j "$(nproc)" --target Uninstall UninstallEnglish UninstallArabic Kvrsrc64 newdev cfgmgr32 \
  printui suite-install suite-inventory suite-idle wizard-driver wizard-probe bench-baseline >>"$build/bench-build.log" 2>&1 ||
  { tail -n 30 "$build/bench-build.log" >&2; fail "build failed (log: $build/bench-build.log)"; }
tools="$build/out/tools"
echo "bench: built"

rm -rf "$bench"
mkdir -p "$bench"
source "$top/tools/display.sh"
UNINST_OWN_DISPLAY=1 start_display
export WINE_ROOT="$bench/wine"
source "$top/tools/wine-env.sh"
source "$top/tools/prefix-session.sh"
start_prefix_session "$build"
echo "bench: fresh prefix in $(realpath --relative-to="$top" "$WINE_ROOT")"

# Runs a driver script; its lines go to LOG. drive SCRIPT LOG
drive() {
  local status=0
  wine "$tools/wizard-driver.exe" --out "$(winpath "$bench")" "$(winpath "$1")" </dev/null >"$2" 2>"$2.err" || status=$?
  sed -i 's/\r$//' "$2"
  [ "$status" = 0 ] || { tail -n 15 "$2" >&2; fail "driver run failed (log: $2)"; }
}
# The time (ms) of the first line whose event is EXACTLY, or starts with PREFIX. at LOG EVENT
at() { awk -v e="$2" '{ t = $1; $1 = ""; sub(/^ /, ""); if ($0 == e || index($0, e " ") == 1) { print t; exit } }' "$1"; }

cat >"$bench/baseline-steps.txt" <<EOF
start "$(winpath "$tools/bench-baseline.exe")"
wait-page confirm 60000
probe
memory
close
wait-exit 30000
EOF

results="$bench/results.txt"
: >"$results"
for run in $(seq 1 "$runs"); do
  wine "$tools/suite-install.exe" "$(winpath "$description")" --start-programs </dev/null >"$bench/install-$run.log" 2>&1 ||
    { tail -n 20 "$bench/install-$run.log" >&2; fail "the demo suite did not install (run $run)"; }
  uninstaller=$(find "$WINEPREFIX/drive_c/windows/system32" -ipath '*/setup/uninstall.exe' | head -n 1)
  [ -n "$uninstaller" ] || fail "no Uninstall.exe in the prefix"
  uninstaller_win="C:\\${uninstaller#"$WINEPREFIX/drive_c/"}"
  uninstaller_win=${uninstaller_win//\//\\}
  cat >"$bench/wizard-steps.txt" <<EOF
start "$uninstaller_win"
wait-page confirm 60000
probe
click 1
wait-page complete 300000
reports
waits
wait-list
memory
click 1
answer cancel 60000
wait-exit 60000
EOF
  # The yardstick before and after the uninstaller, so that neither profits from the other.
  drive "$bench/baseline-steps.txt" "$bench/baseline-$run-a.log"
  drive "$bench/wizard-steps.txt" "$bench/wizard-$run.log"
  drive "$bench/baseline-steps.txt" "$bench/baseline-$run-b.log"
  for _ in $(seq 1 150); do [ -e "$uninstaller" ] || break; sleep 0.2; done   # the exit script

  w="$bench/wizard-$run.log"
  start_u=$(at "$w" "page confirm")
  start_b=$(awk -v a="$(at "$bench/baseline-$run-a.log" "page confirm")" -v b="$(at "$bench/baseline-$run-b.log" "page confirm")" \
    'BEGIN { printf "%.1f", (a + b) / 2 }')
  clicked=$(at "$w" "click 1")
  finished=$(sed -n 's/.* report finished at \([0-9.]*\)$/\1/p' "$w" | head -n 1)
  waits_ms=$(sed -n 's/.* waits [0-9]* requested \([0-9]*\) ms .*/\1/p' "$w" | head -n 1)
  waits_n=$(sed -n 's/.* waits \([0-9]*\) requested .*/\1/p' "$w" | head -n 1)
  peak_u=$(sed -n 's/.* memory peak \([0-9]*\) KB .*/\1/p' "$w" | tail -n 1)
  peak_b=$(sed -n 's/.* memory peak \([0-9]*\) KB .*/\1/p' "$bench/baseline-$run-a.log" "$bench/baseline-$run-b.log" |
    sort -n | tail -n 1)
  [ -n "$start_u" ] && [ -n "$clicked" ] && [ -n "$finished" ] && [ -n "$waits_ms" ] && [ -n "$peak_u" ] && [ -n "$peak_b" ] ||
    fail "run $run: a figure is missing (logs in $bench)"
  echo "$run $start_u $start_b $clicked $finished $waits_ms $waits_n $peak_u $peak_b" >>"$results"
  awk -v r="$run" -v su="$start_u" -v sb="$start_b" -v c="$clicked" -v f="$finished" -v w="$waits_ms" -v pu="$peak_u" -v pb="$peak_b" \
    'BEGIN { printf "bench: run %d: uninstall %.2f s for %.2f s of waits (%.2fx); start-up %.0f ms vs %.0f ms (%.2fx); peak %.1f MB vs %.1f MB (+%.1f MB)\n",
             r, (f - c) / 1000, w / 1000, (f - c) / w, su, sb, su / sb, pu / 1024, pb / 1024, (pu - pb) / 1024 }'
done

machine_cpu=$(sed -n 's/^model name\s*:\s*//p' /proc/cpuinfo | head -n 1)
machine=$(printf '%s, %s cores, %s MB memory; %s; %s; %s' "${machine_cpu:-unknown CPU}" "$(nproc)" \
  "$(awk '/MemTotal/ { printf "%d", $2 / 1024 }' /proc/meminfo)" "$(. /etc/os-release && echo "$PRETTY_NAME")" \
  "$(uname -sr)" "$(wine --version 2>/dev/null)")
python3 - "$results" "$doc" "$machine" "$(date -u +%Y-%m-%d)" <<'PY'
import statistics, sys
results, doc, machine, day = sys.argv[1:5]
rows = [list(map(float, line.split())) for line in open(results) if line.strip()]
runs = []
for run, su, sb, clicked, finished, waits, nwaits, pu, pb in rows:
    wall = finished - clicked
    runs.append(dict(run=int(run), wall=wall, waits=waits, nwaits=int(nwaits), overhead=wall / waits,
                     su=su, sb=sb, start=su / sb, pu=pu, pb=pb, extra=(pu - pb) / 1024, mem=pu / pb))
med = lambda key: statistics.median(r[key] for r in runs)
verdict = lambda ok: "met" if ok else "**missed**"
lines = [
    "<!-- bench:begin (written by tools/bench.sh; edit outside the markers) -->",
    "Measured %s on %s. Medians of %d runs, each figure a ratio within its run." % (day, machine, len(runs)),
    "",
    "| figure | median | target | |",
    "|---|---|---|---|",
    "| full uninstall: wall time / sum of the waits it made | %.3f (%.2f s for %.2f s) | under 1.05 | %s |" % (
        med("overhead"), med("wall") / 1000, med("waits") / 1000, verdict(med("overhead") < 1.05)),
    "| start-up to the confirmation page / yardstick dialog | %.2f (%.0f ms vs %.0f ms) | at most 1.10 | %s |" % (
        med("start"), med("su"), med("sb"), verdict(med("start") <= 1.10)),
    "| peak working set above the yardstick's | +%.1f MB (%.1f MB vs %.1f MB, %.2fx) | at most +3 MB | %s |" % (
        med("extra"), med("pu") / 1024, med("pb") / 1024, med("mem"), verdict(med("extra") <= 3.0)),
    "",
    "| run | uninstall wall | waits (count) | ratio | start-up | yardstick | ratio | peak | yardstick peak | above |",
    "|---|---|---|---|---|---|---|---|---|---|",
]
for r in runs:
    lines.append("| %d | %.2f s | %.2f s (%d) | %.3f | %.0f ms | %.0f ms | %.2f | %.1f MB | %.1f MB | +%.1f MB |" % (
        r["run"], r["wall"] / 1000, r["waits"] / 1000, r["nwaits"], r["overhead"], r["su"], r["sb"], r["start"],
        r["pu"] / 1024, r["pb"] / 1024, r["extra"]))
lines.append("<!-- bench:end -->")
block = "\n".join(lines)
try:
    text = open(doc, encoding="utf-8").read()
except FileNotFoundError:
    text = "# Performance\n\n<!-- bench:begin -->\n<!-- bench:end -->\n"
begin, end = text.find("<!-- bench:begin"), text.find("<!-- bench:end -->")
if begin < 0 or end < 0:
    text = text.rstrip("\n") + "\n\n" + block + "\n"
else:
    text = text[:begin] + block + text[end + len("<!-- bench:end -->"):]
open(doc, "w", encoding="utf-8").write(text)
for line in lines[1:8]:
    print("bench: " + line)
PY
echo "bench: written to $(realpath --relative-to="$PWD" "$doc" 2>/dev/null || echo "$doc")"
