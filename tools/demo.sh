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
targets=(Uninstall UninstallQuiet UninstallEnglish UninstallArabic Kvrsrc64 newdev cfgmgr32 printui
         suite-install suite-inventory suite-idle wizard-driver wizard-probe)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >>"$build/demo-build.log" 2>&1 ||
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
uninstaller=$(find "$WINEPREFIX/drive_c/windows/system32" -ipath '*/setup/uninstall.exe' | head -n 1)
[ -n "$uninstaller" ] || fail "the suite's Uninstall.exe is not in the prefix"
uninstaller_win="C:\\${uninstaller#"$WINEPREFIX/drive_c/"}"
uninstaller_win=${uninstaller_win//\//\\}
summary_of() { grep -m1 '^summary:' "$1" | sed 's/^summary: //'; }
changed() {  # changed BEFORE AFTER: "role, kind, name, state before -> after" for each item whose state differs
  awk 'NR == FNR { if ($0 ~ /, (present|absent)$/) { k = $0; sub(/, [a-z]+$/, "", k); s = $0; sub(/.*, /, "", s); state[k] = s }; next }
       $0 ~ /, (present|absent)$/ { k = $0; sub(/, [a-z]+$/, "", k); s = $0; sub(/.*, /, "", s); if (state[k] != s) print k ", " state[k] " -> " s }' "$1" "$2"
}
if [ "$interactive" = 0 ]; then
  # First with the scanner program running: the wizard must refuse, and nothing may change.
  printf '%s\n' "start \"$uninstaller_win\"" "wait-page confirm 60000" "click 1" "wait-box 30000" "shot 0-refused box" \
    "answer ok" "no-box 500" "click 2" "wait-box 30000" "answer ok" "wait-exit 30000" >"$demo/refused-steps.txt"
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
  printf '%s\n' "start \"$uninstaller_win\"" "wait-page confirm 60000" "read" "click-item 0" "click 1051" \
    "wait-page complete 120000" "shot 0-single-complete" "click 1" "wait-exit 30000" >"$demo/single-steps.txt"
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
  cat >"$steps" <<EOF
start-traced "$uninstaller_win"
wait-page confirm 60000
probe
shot 1-confirm
wait-page progress 1800000
shot 2-progress
wait-bar 50 600000
shot 3-progress-half
wait-page complete 600000
shot 4-complete
reports
waits
wait-box 1800000
shot 5-restart-question box
wait-exit 1800000
EOF
else
  cat >"$steps" <<EOF
start-traced "$uninstaller_win"
wait-page confirm 60000
probe
read
shot 1-confirm
click 1
wait-page progress 30000
read
shot 2-progress
wait-bar 50 300000
shot 3-progress-half
wait-page complete 300000
read
reports
waits
memory
shot 4-complete
click 1
wait-box 60000
shot 5-restart-question box
answer cancel
wait-exit 60000
EOF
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
python3 - "$demo" "$total" "$description" "$top/docs" <<'PY'
import html, os, re, sys
import xml.etree.ElementTree as ElementTree

demo, total, description, docs = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]

# The texts the pictures should show, read from the description itself.
root = ElementTree.parse(description).getroot()
title = root.findtext("PRODUCT/Title") or ""
models = [m.text or "" for m in root.findall("MODEL/Model_Info")]

def inventory(name):
    items, order = {}, []
    with open(os.path.join(demo, name), encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("summary:") or ", " not in line:
                continue
            role, rest = line.split(", ", 1)
            if role not in ("suite", "neighbour", "platform-gap"):
                continue
            kind, rest = rest.split(", ", 1)
            what, state = rest.rsplit(", ", 1)
            key = (role, kind, what)
            if key not in items:
                order.append(key)
            items[key] = state
    return items, order

before, order = inventory("inventory-before.txt")
after, order_after = inventory("inventory-after.txt")
for key in order_after:
    if key not in before:
        order.append(key)

suite_before = sum(1 for k in order if k[0] == "suite" and before.get(k) == "present")
suite_after = sum(1 for k in order if k[0] == "suite" and after.get(k) == "present")
neighbours = [k for k in order if k[0] == "neighbour" and before.get(k) == "present"]
kept = sum(1 for k in neighbours if after.get(k) == "present")
# Suite items that only a gap of Wine keeps, counted apart (Wine's DeletePrinterDriverExW refuses
# every deletion flag: a printer driver whose key no registry pass takes stays).
gaps = [k for k in order if k[0] == "platform-gap" and after.get(k) == "present"]

events = []
with open(os.path.join(demo, "wizard.log"), encoding="utf-8", errors="replace") as f:
    for line in f:
        m = re.match(r"\s*(-?[0-9.]+) (.*)", line.rstrip("\n"))
        if m:
            events.append((float(m.group(1)), m.group(2)))

def first(prefix):
    for t, e in events:
        if e == prefix or e.startswith(prefix + " "):
            return t
    return None

rows = []
for key in order:
    b, a = before.get(key, "-"), after.get(key, "-")
    if key[0] == "platform-gap":
        verdict = "kept by Wine's gap (DeletePrinterDriverExW refuses every deletion flag)" if a == "present" else "removed"
    elif key[0] == "suite":
        verdict = "removed" if b == "present" and a == "absent" else ("LEFT" if a == "present" else "not installed")
    else:
        verdict = "kept" if b == a == "present" else ("LOST" if b == "present" else "not installed")
    bad = verdict in ("LEFT", "LOST")
    rows.append("<tr%s><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>" % (
        ' class="bad"' if bad else "", key[0], html.escape(key[1]), html.escape(key[2]), b, a, verdict))

timings = []
with open(os.path.join(demo, "timings.txt"), encoding="utf-8") as f:
    for line in f:
        stage, _, secs = line.rstrip("\n").rpartition("|")
        timings.append("<tr><td>%s</td><td class=n>%s s</td></tr>" % (html.escape(stage), secs))
confirm, clicked = first("page confirm"), None
for t, e in events:
    if e == "click 1" and clicked is None:
        clicked = t
complete = first("page complete")
finished = None
for t, e in events:
    m = re.match(r"report finished at ([0-9.]+)", e)
    if m:
        finished = float(m.group(1))
waits = next((e for t, e in events if e.startswith("waits ")), None)
wizard_rows = []
if confirm is not None:
    wizard_rows.append(("start to confirmation page", "%.0f ms" % confirm))
if clicked is not None and finished is not None:
    wizard_rows.append(("Uninstall All to the finished report", "%.1f s" % ((finished - clicked) / 1000)))
elif clicked is not None and complete is not None:
    wizard_rows.append(("Uninstall All to the completion page", "%.1f s" % ((complete - clicked) / 1000)))
if waits:
    m = re.match(r"waits (\d+) requested (\d+) ms", waits)
    if m:
        wizard_rows.append(("fixed waits and service hints in that time", "%s waits, %.1f s" % (m.group(1), int(m.group(2)) / 1000)))
reports = next((e for t, e in events if e.startswith("reports ")), None)
if reports:
    wizard_rows.append(("progress reports, in order", html.escape(reports[len("reports "):])))
timings += ["<tr><td>%s</td><td class=n>%s</td></tr>" % (a, b) for a, b in wizard_rows]
timings.append("<tr><th>whole demo</th><th class=n>%.1f s</th></tr>" % total)

def changes(name):
    path = os.path.join(demo, name)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f if line.strip()]

runs = []
for title, name in (("With the scanner program running: the wizard refuses (the message box below), nothing may change",
                     "changed-refused.txt"),
                    ("One printer alone (the first queue of the list), after the scanner program was closed",
                     "changed-single.txt")):
    lines = changes(name)
    if lines is None:
        continue
    items = "".join("<li>%s</li>" % html.escape(line) for line in lines) or "<li>nothing changed</li>"
    runs.append("<h3>%s</h3><ul>%s</ul>" % (html.escape(title), items))

captions = {
    "0-refused": "Refusal: the scanner program runs",
    "0-single-complete": "Completion page after removing one printer",
    "1-confirm": "Confirmation page: the suite's printers, newest first",
    "2-progress": "Progress page as the uninstall starts",
    "3-progress-half": "The bar half way",
    "4-complete": "Completion page",
    "5-restart-question": "The restart question (answered Cancel)",
}
pictures = []
for name, caption in captions.items():
    if os.path.exists(os.path.join(demo, "shots", name + ".png")):
        pictures.append('<figure><img src="shots/%s.png" alt="%s"><figcaption>%s</figcaption></figure>' % (name, caption, caption))
    else:
        pictures.append("<figure><figcaption>%s: no picture (the run stopped before)</figcaption></figure>" % caption)

gap_text = "; kept by Wine's gaps: %d (%s)" % (len(gaps), ", ".join(k[2] for k in gaps)) if gaps else ""
# Where the time of a full uninstall goes, as the last `make bench` drew it.
timeline_path = os.path.join(docs, "bench-timeline.png")
if os.path.exists(timeline_path):
    timeline = ('<p>Where the time of a full uninstall goes (one run of <code>make bench</code>; figures in '
                '<a href="{doc}">docs/performance.md</a>):</p><figure><a href="{img}"><img src="{img}" width="900" '
                'alt="Timeline of one full uninstall"></a></figure>').format(
        doc=html.escape(os.path.relpath(os.path.join(docs, "performance.md"), demo)),
        img=html.escape(os.path.relpath(timeline_path, demo)))
else:
    timeline = "<p>No timeline yet: <code>make bench</code> draws one into docs/bench-timeline.png.</p>"

page = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Uninstall demo</title>
<style>
body {{ font-family: sans-serif; margin: 2em; color: #222; }}
table {{ border-collapse: collapse; margin-bottom: 2em; }}
td, th {{ border: 1px solid #ccc; padding: 2px 8px; text-align: left; font-size: 90%; }}
td.n, th.n {{ text-align: right; }}
tr.bad td {{ background: #fdd; }}
figure {{ display: inline-block; margin: 0 1em 1em 0; vertical-align: top; }}
figcaption {{ font-size: 90%; }}
</style></head><body>
<h1>Uninstall of the demo suite</h1>
<p>Description: {description}. Suite items before {sb}, after {sa}; neighbours kept {k} of {l}{gapnote}.</p>
<p>Its title: <b>{title}</b>; its models: {models}.</p>
<h2>The wizard</h2>
{pictures}
<h2>Runs before the full uninstall</h2>
{runs}
<h2>Timings</h2>
<table>{timings}</table>
{timeline}
<h2>Every suite item and neighbour, before and after</h2>
<table><tr><th>role</th><th>kind</th><th>item</th><th>before</th><th>after</th><th></th></tr>
{rows}
</table>
</body></html>
""".format(description=html.escape(description), title=html.escape(title),
           models=", ".join("<b>%s</b>" % html.escape(m) for m in models), sb=suite_before, sa=suite_after, k=kept, l=len(neighbours),
           pictures="\n".join(pictures), timings="\n".join(timings), rows="\n".join(rows), runs="\n".join(runs),
           gapnote=html.escape(gap_text), timeline=timeline)
with open(os.path.join(demo, "report.html"), "w", encoding="utf-8") as f:
    f.write(page)
with open(os.path.join(demo, "counts.txt"), "w") as f:
    f.write("%d %d %d %d\n" % (suite_before, suite_after, kept, len(neighbours)))
with open(os.path.join(demo, "gaps.txt"), "w", encoding="utf-8") as f:
    f.write(gap_text)
PY
read -r n m k l <"$demo/counts.txt"
echo "demo: report at $(realpath --relative-to="$PWD" "$demo/report.html" 2>/dev/null || echo "$demo/report.html") (whole demo $(printf '%.0f' "$total") s)"
# The counts are the verdict and stay the last line (make adds nothing after a success).
echo "demo: suite items before $n, after $m; neighbours kept $k of $l$(cat "$demo/gaps.txt")"
