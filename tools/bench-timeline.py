#!/usr/bin/env python3
"""Draws one driven full uninstall as a timeline (tools/bench.sh).

bench-timeline.py WIZARD-LOG LINK-MAP PICTURE [RUN-NAME]

WIZARD-LOG is the wizard driver's output of a run with the steps click, reports and wait-list;
LINK-MAP the link map of Uninstall.exe (it tells which part of the program asked for each wait:
a wait asked for by the service helpers is a service wait, any other a fixed wait of the
sequence). Each step of the sequence, from one progress report to the next, is one bar: its
fixed waits, its service waits, and what is left of it, the program's own work. gnuplot draws
the picture (PNG); the figures of each step are printed too.
"""
import os
import re
import subprocess
import sys
import tempfile

# What the sequence does between the report before and the report named here.
STEPS = [
    ("5", "start checks, progress page, worker start"),
    ("20", "suite programs ended, driver packages"),
    ("30", "printer queues, USB printing devices"),
    ("40", "OEM INF files, scanner devices, shortcuts,\\nimaging service stopped, TWAIN files"),
    ("50", "print drivers and monitors, program files,\\ndata folders, driver directory"),
    ("60", "imaging service started, Windows folder,\\nprint registry keys"),
    ("75", "device flags, model keys, program-files folder"),
    ("80", "(no step)"),
    ("100", "model registry, data files,\\nUSB printing devices marked"),
    ("finished", "last wait"),
]
SERVICE_OBJECT = "services.cpp.obj"


def read_log(path):
    clicked = None
    reports = {}
    waits = []
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.split()
        if len(parts) < 2:
            continue
        event = " ".join(parts[1:])
        if clicked is None and event == "click 1":
            clicked = float(parts[0])
        m = re.match(r"report (\S+) at ([0-9.]+)$", event)
        if m and m.group(1) not in reports:
            reports[m.group(1)] = float(m.group(2))
        m = re.match(r"wait (\d+) ms at ([0-9.]+) took ([0-9.]+) ms thread \d+ from (0x[0-9a-f]+|0)$", event)
        if m:
            waits.append((float(m.group(2)), float(m.group(3)), int(m.group(1)), int(m.group(4), 16)))
    if clicked is None or "finished" not in reports:
        sys.exit("%s: no click or no finished report" % path)
    return clicked, reports, waits


def read_map(path):
    """The .text pieces of the link map as (start rva, end rva, object), and the image base."""
    pieces = []
    base = None
    try:
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    except OSError:
        return pieces
    for line in lines:
        m = re.match(r"\s+0x([0-9a-f]+)\s+__image_base__ = ", line)
        if m:
            base = int(m.group(1), 16)
        m = re.match(r" \.text\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", line)
        if m:
            pieces.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3)))
    if base is None:
        return []
    return [(start - base, start - base + size, obj) for start, size, obj in pieces]


def object_of(rva, pieces):
    for start, end, obj in pieces:
        # The return address may lie one past the call at the end of a piece.
        if start < rva <= end:
            return obj
    return ""


def split_steps(log, link_map):
    """The run of LOG step by step: the click's time, one row per step (its key and label, its
    begin and end, its fixed and service waits as spans and in ms, its own work in ms), and the
    end of the last step."""
    clicked, reports, waits = read_log(log)
    pieces = read_map(link_map)
    marks = [("click", clicked)] + [(key, reports[key]) for key, _ in STEPS if key in reports]
    labels = dict(STEPS)
    rows = []
    for (_, begin), (key, end) in zip(marks, marks[1:]):
        fixed, service = [], []
        # A report is timed when the window thread takes it, a little after the worker posted
        # it and went on: a wait that crosses a boundary counts on both sides, each its part.
        for start, took, _, rva in waits:
            span = (max(start, begin), min(start + took, end))
            if span[1] > span[0]:
                (service if SERVICE_OBJECT in object_of(rva, pieces) else fixed).append(span)
        waited = lambda spans: sum(b - a for a, b in spans)
        rows.append(dict(key=key, label=labels[key], begin=begin, end=end, fixed=fixed, service=service,
                         own=(end - begin) - waited(fixed) - waited(service),
                         fixed_ms=waited(fixed), service_ms=waited(service)))
    return clicked, rows, marks[-1][1]


def main():
    log, link_map, picture = sys.argv[1:4]
    name = sys.argv[4] if len(sys.argv) > 4 else ""
    clicked, rows, end = split_steps(log, link_map)
    total = end - clicked
    own = sum(r["own"] for r in rows)
    fixed_ms = sum(r["fixed_ms"] for r in rows)
    service_ms = sum(r["service_ms"] for r in rows)
    for r in rows:
        print("%-9s %8.1f ms: own %7.1f ms, fixed waits %7.1f ms, service waits %7.1f ms  (%s)" % (
            r["key"], r["end"] - r["begin"], r["own"], r["fixed_ms"], r["service_ms"], r["label"].replace("\\n", " ")))
    print("total %.1f ms: own %.1f ms, fixed waits %.1f ms, service waits %.1f ms" % (total, own, fixed_ms, service_ms))

    s = lambda ms: (ms - clicked) / 1000.0
    with tempfile.TemporaryDirectory() as folder:
        def write(file_name, rows_of_text):
            with open(os.path.join(folder, file_name), "w") as f:
                f.write("".join(line + "\n" for line in rows_of_text) or "0 0 -10\n")
        write("spans.dat", ["%f %f %d" % (s(r["begin"]), s(r["end"]), i + 1) for i, r in enumerate(rows)])
        write("fixed.dat", ["%f %f %d" % (s(a), s(b), i + 1) for i, r in enumerate(rows) for a, b in r["fixed"]])
        write("service.dat", ["%f %f %d" % (s(a), s(b), i + 1) for i, r in enumerate(rows) for a, b in r["service"]])
        tics = ", ".join('"%s (%s)\\nown work %.0f ms, fixed waits %.0f ms, service waits %.0f ms" %d' % (
            r["label"], "to " + r["key"] if r["key"] != "finished" else "to the end", r["own"], r["fixed_ms"],
            r["service_ms"], i + 1) for i, r in enumerate(rows))
        title = "One full uninstall%s: %.2f s from the click to the finished report; own work %.0f ms, " \
                "fixed waits %.2f s, service waits %.2f s" % (
                    " (" + name + ")" if name else "", total / 1000, own, fixed_ms / 1000, service_ms / 1000)
        script = """
set terminal pngcairo size 1400,900 font "DejaVu Sans,10"
set output '{picture}'
set title "{title}"
set xlabel "seconds since the Uninstall All click"
set xrange [0:{xmax}]
set yrange [{rows}.6:0.4]
set ytics ({tics}) font ",9"
set lmargin 58
set grid xtics lc rgb "#dddddd"
set style fill solid 1.0 noborder
set key at screen 0.5,0.025 center horizontal
set bmargin 5.5
set datafile separator whitespace
plot '{d}/spans.dat' using (($1+$2)/2):3:1:2:($3-0.32):($3+0.32) with boxxyerror lc rgb "#e8903d" title "own work", \\
     '{d}/fixed.dat' using (($1+$2)/2):3:1:2:($3-0.32):($3+0.32) with boxxyerror lc rgb "#4a78b5" title "fixed waits", \\
     '{d}/service.dat' using (($1+$2)/2):3:1:2:($3-0.32):($3+0.32) with boxxyerror lc rgb "#59a14f" title "service waits"
""".format(picture=os.path.abspath(picture), title=title, xmax=total / 1000 * 1.02, rows=len(rows), tics=tics,
           d=folder)
        with open(os.path.join(folder, "timeline.gp"), "w") as f:
            f.write(script)
        subprocess.run(["gnuplot", os.path.join(folder, "timeline.gp")], check=True)


if __name__ == "__main__":
    main()
