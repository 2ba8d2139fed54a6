#!/usr/bin/env python3
"""The demo's report (tools/demo.sh): build/demo/report.html with every suite item and neighbour
before and after, the pictures of the wizard, the runs before the full uninstall and the
timings; and the counts for the demo's last line.

demo-report.py DEMO_FOLDER TOTAL_SECONDS DESCRIPTION DOCS_FOLDER
reads from DEMO_FOLDER the inventories, wizard.log, timings.txt, the changed-*.txt lists and
shots/*.png; writes report.html, counts.txt ("suite-before suite-after kept neighbours") and
gaps.txt (the note on items that only Wine's gaps keep) there.
"""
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
