#!/usr/bin/env bash
# make scale (or make bench SCALE=1): the cost of a full uninstall as the machine grows. In one
# fresh prefix of the build tree the machine is grown step by step in one dimension at a time,
# the others at the demo's size, and at every size the demo suite is installed again and
# measured as the bench measures it:
#   - the own work of each step of the full run (the timeline's split of each step, from one
#     progress report to the next, into its fixed waits, its service waits and the rest, the
#     program's own work; tools/bench-timeline.py);
#   - the start-up to the first page with its list against the listing yardstick listing the
#     same queues (the medians of STARTS alternating starts);
#   - the peak working set of the run;
#   - the platform calls whose cost grows with the dimension, timed alone at that size
#     (scale-grow.exe time: the printer listing, the profile list read, the set of every
#     device, the process listing, the deletion of as many files as the program folder holds).
# The dimensions and their sizes (totals on the machine; the demo's own size is the first point
# of each): other vendors' printer queues (QUEUES), the suite's own queues (SUITE_QUEUES), user
# profiles in the profile list, each with the suite's application-data folder (PROFILES), device
# nodes (DEVICES: root-enumerated devices of another kind, one in ten named after the suite's
# device prefixes), running processes (PROCESSES), files in the suite's program folder (FILES).
# tools/scale-grow makes them by the platform's own calls in one batch (see its header); the
# program folder's files are made directly in the prefix's drive C:, where Wine keeps them.
# The table goes into docs/performance.md between its scale markers, the picture (own work of
# each step against each dimension, log-log, the slope of each line beside it) into
# docs/scale.png; both also in build/scale/.
# BUILD_DIR: another build tree (default build/). STARTS: alternating starts of each per size
# (default 5). ONLY: measure only these dimensions (e.g. ONLY="queues files"), for trying the
# tooling at small sizes with smaller size lists.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$top/build}")
scale="$build/scale"
starts=${STARTS:-5}
queues_sizes=${QUEUES:-"10 100 1000"}
suite_queue_sizes=${SUITE_QUEUES:-"20 60"}
profile_sizes=${PROFILES:-"20 200"}
device_sizes=${DEVICES:-"100 1000 5000"}
process_sizes=${PROCESSES:-"50 300 1000"}
file_sizes=${FILES:-"100 10000"}
only=${ONLY:-"queues suite-queues profiles devices processes files"}
description="$top/demo/SetupInfo.xml"
doc="$top/docs/performance.md"
picture="$top/docs/scale.png"
fail() { echo "scale: $*" >&2; exit 1; }
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
t0=$(date +%s)
elapsed() { echo "$(($(date +%s) - t0)) s"; }

bash "$top/tools/bootstrap.sh"
mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" >"$build/scale-build.log" 2>&1 ||
  { tail -n 30 "$build/scale-build.log" >&2; fail "cmake failed"; }
cmake --build "$build" -j "$(nproc)" --target Uninstall UninstallEnglish UninstallArabic Kvrsrc64 newdev cfgmgr32 \
  printui suite-install suite-idle wizard-driver wizard-probe bench-baseline-listing scale-grow scale-idle \
  >>"$build/scale-build.log" 2>&1 ||
  { tail -n 30 "$build/scale-build.log" >&2; fail "build failed (log: $build/scale-build.log)"; }
tools="$build/out/tools"
echo "scale: built"

rm -rf "$scale"
mkdir -p "$scale"
source "$top/tools/display.sh"
UNINST_OWN_DISPLAY=1 start_display
source "$top/tools/prefix-session.sh"
source "$top/tools/harness/harness.sh"  # the installed Uninstall.exe
prefix_env "$scale/wine"
start_prefix_session "$build"
echo "scale: fresh prefix in $(realpath --relative-to="$top" "$WINE_ROOT")"

# Runs a driver script; its lines go to LOG. drive SCRIPT LOG
drive() {
  local status=0
  timeout 900 wine "$tools/wizard-driver.exe" --out "$(winpath "$scale")" "$(winpath "$1")" </dev/null >"$2" 2>"$2.err" || status=$?
  sed -i 's/\r$//' "$2"
  [ "$status" = 0 ] || { tail -n 15 "$2" >&2; fail "driver run failed (log: $2)"; }
}
# Runs scale-grow.exe with its arguments; its lines go to LOG and the last one is shown.
grow() {
  local log=$1 status=0
  shift
  wine "$tools/scale-grow.exe" "$@" </dev/null >"$log" 2>&1 || status=$?
  sed -i 's/\r$//' "$log"
  [ "$status" = 0 ] || { tail -n 15 "$log" >&2; fail "scale-grow $* failed (log: $log)"; }
  echo "scale:   $(tail -n 1 "$log")"
}
install_suite() {  # install_suite LOG
  wine "$tools/suite-install.exe" "$(winpath "$description")" --start-programs </dev/null >"$1" 2>&1 ||
    { tail -n 20 "$1" >&2; fail "the demo suite did not install (log: $1)"; }
}
# Files in the suite's program folder, made where Wine keeps them, the prefix's drive C: as
# many files made through the platform took over a minute for 10 000 (8 ms each), and they are
# the same files either way. make_program_files COUNT
make_program_files() {
  local folder="$WINEPREFIX/drive_c/Program Files${pieces//\\//}"
  [ -d "$folder" ] || fail "no program folder at $folder"
  python3 - "$folder" "$1" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for number in range(1, count + 1):
    with open(os.path.join(folder, "ScaleFile%05d.dat" % number), "wb") as f:
        f.write(b"scale measurement\r\n")
PY
  echo "scale:   $1 files made in the program folder"
}
# What the demo suite's description names: its models (the drivers of its queues), its folder
# pieces, its device prefixes.
read_description() {
  python3 - "$description" "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
what = sys.argv[2]
if what == "models":
    print("\n".join(e.text for e in root.findall("MODEL/Model_Info")))
elif what == "pieces":
    print("".join(e.text for e in root.findall("CreateFolder/Folder/Dir")))
elif what == "prefixes":
    for path in ("ScannerHID/ScannerInfo", "DEVICEFLAG/Flag", "USBPrintDevice/DeviceID"):
        print("\n".join(e.text for e in root.findall(path)))
PY
}
mapfile -t models < <(read_description models)
pieces=$(read_description pieces)
mapfile -t prefixes < <(read_description prefixes)
program_folder="C:\\Program Files${pieces}"

cat >"$scale/listing-steps.txt" <<EOF
start "$(winpath "$tools/bench-baseline-listing.exe")"
wait-page confirm 120000
probe
memory
close
wait-exit 60000
EOF

points="$scale/points.txt"
: >"$points"
# Measures the machine as it is, the suite just installed. measure POINT DIMENSION SIZE
measure() {
  local point=$1 dimension=$2 size=$3 folder="$scale/$1"
  mkdir -p "$folder"
  grow "$folder/size.log" size "$program_folder"
  grow "$folder/platform.log" time "$program_folder" "${models[0]}"
  local uninstaller uninstaller_win
  find_installed_uninstaller || fail "no Uninstall.exe in the prefix"
  cat >"$folder/start-steps.txt" <<EOF
start "$uninstaller_win"
wait-page confirm 120000
press 2
answer ok 60000
wait-exit 60000
EOF
  # The run to the end of tools/wizard-driver/scripts/run-to-the-end.txt, with room for a large
  # machine: its five minutes to the completion page are not enough for Wine's device sets of
  # thousands of devices on a busy machine.
  cat >"$folder/wizard-steps.txt" <<EOF
start "$uninstaller_win"
wait-page confirm 120000
probe
memory
click 1
wait-page complete 600000
reports
waits
wait-list
memory
click 1
answer cancel 60000
wait-exit 60000
EOF
  for start in $(seq 1 "$starts"); do
    drive "$folder/start-steps.txt" "$folder/start-uninstaller-$start.log"
    drive "$scale/listing-steps.txt" "$folder/start-listing-$start.log"
  done
  drive "$folder/wizard-steps.txt" "$folder/wizard.log"
  for _ in $(seq 1 300); do [ -e "$uninstaller" ] || break; sleep 0.2; done   # the exit script
  echo "$point $dimension $size" >>"$points"
  echo "scale: $point measured ($(elapsed))"
}
# The number of items to add to the demo's own BASE to reach SIZE; none when it has that many.
above() { echo $(($1 > $2 ? $1 - $2 : 0)); }
wants() { case " $only " in *" $1 "*) return 0 ;; esac; return 1; }
# A figure of the demo's own size. base NAME
base() { sed -n "s/^size $1 //p" "$scale/demo/size.log"; }

install_suite "$scale/install-demo.log"
measure demo demo 0
base_queues=$(base queues)
base_profiles=$(base profiles)
base_devices=$(base devices)
base_processes=$(base processes)
base_files=$(base files)
# The demo's queues: those whose driver begins with a model's name are the suite's (as the first
# page lists them), the others another vendor's.
base_suite_queues=$(grep -c '^made    suite printer, ' "$scale/install-demo.log" || true)
base_other_queues=$((base_queues - base_suite_queues))
printf '%s\n' "queues $base_other_queues" "suite-queues $base_suite_queues" "profiles $base_profiles" \
  "devices $base_devices" "processes $base_processes" "files $base_files" >"$scale/base.txt"
echo "scale: the demo's size: $base_queues queues ($base_suite_queues of the suite), $base_profiles profiles," \
  "$base_devices device nodes, $base_processes processes, $base_files files in the program folder"

if wants queues; then
  for size in $queues_sizes; do
    install_suite "$scale/install-queues-$size.log"
    grow "$scale/grow-queues-$size.log" queues "$(above "$size" "$base_other_queues")"
    measure "queues-$size" queues "$size"
  done
  grow "$scale/grow-queues-0.log" queues 0
fi
if wants suite-queues; then
  for size in $suite_queue_sizes; do
    install_suite "$scale/install-suite-queues-$size.log"
    grow "$scale/grow-suite-queues-$size.log" suite-queues "$(above "$size" "$base_suite_queues")" "${models[@]}"
    measure "suite-queues-$size" suite-queues "$size"
  done
fi
if wants profiles; then
  for size in $profile_sizes; do
    install_suite "$scale/install-profiles-$size.log"
    grow "$scale/grow-profiles-$size.log" profiles "$(above "$size" "$base_profiles")" "$pieces"
    measure "profiles-$size" profiles "$size"
  done
  grow "$scale/grow-profiles-0.log" profiles 0 "$pieces"
fi
if wants devices; then
  for size in $device_sizes; do
    install_suite "$scale/install-devices-$size.log"
    grow "$scale/grow-devices-$size.log" devices "$(above "$size" "$base_devices")" "${prefixes[@]}"
    measure "devices-$size" devices "$size"
  done
  grow "$scale/grow-devices-0.log" devices 0 "${prefixes[@]}"
fi
if wants processes; then
  for size in $process_sizes; do
    install_suite "$scale/install-processes-$size.log"
    grow "$scale/grow-processes-$size.log" processes "$size"
    measure "processes-$size" processes "$size"
  done
  grow "$scale/grow-processes-0.log" processes "$base_processes"
fi
if wants files; then
  for size in $file_sizes; do
    install_suite "$scale/install-files-$size.log"
    make_program_files "$(above "$size" "$base_files")"
    measure "files-$size" files "$size"
  done
fi

machine_cpu=$(sed -n 's/^model name\s*:\s*//p' /proc/cpuinfo | head -n 1)
machine=$(printf '%s, %s cores, %s MB memory; %s; %s; %s' "${machine_cpu:-unknown CPU}" "$(nproc)" \
  "$(awk '/MemTotal/ { printf "%d", $2 / 1024 }' /proc/meminfo)" "$(. /etc/os-release && echo "$PRETTY_NAME")" \
  "$(uname -sr)" "$(wine --version 2>/dev/null)")
python3 "$top/tools/scale-report.py" "$scale" "$build/Uninstall.map" "$scale/scale.png" "$doc" "$machine" \
  "$(date -u +%Y-%m-%d)" "$(elapsed)" "$(cut -d' ' -f1 /proc/loadavg)" >"$scale/report.txt" 2>&1 ||
  { cat "$scale/report.txt" >&2; fail "the report could not be made"; }
cp "$scale/scale.png" "$picture"
sed 's/^/scale: /' "$scale/report.txt"
echo "scale: picture in $(realpath --relative-to="$PWD" "$picture" 2>/dev/null || echo "$picture"), table in $(realpath --relative-to="$PWD" "$doc" 2>/dev/null || echo "$doc") ($(elapsed))"
