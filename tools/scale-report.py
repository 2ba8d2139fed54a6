#!/usr/bin/env python3
"""The scale measurement's report (tools/scale.sh): the table and the log-log picture.

scale-report.py SCALE-FOLDER LINK-MAP PICTURE DOC MACHINE DAY ELAPSED LOAD

SCALE-FOLDER holds points.txt (one measured point a line: its folder's name, its dimension and
its size), base.txt (the demo's size in each dimension) and a folder per point with the wizard
driver's logs of the full run (wizard.log) and of the alternating starts
(start-uninstaller-N.log, start-listing-N.log), the machine's size (size.log) and the platform
calls timed alone at that size (platform.log). Each full run is split into its steps as the
bench's timeline splits it (tools/bench-timeline.py, with the LINK-MAP of Uninstall.exe).
The picture shows the own work of each step against each dimension on log-log axes, the slope
of each line between the two largest sizes printed beside it; the tables go into DOC between its
scale markers and are printed.
"""
import importlib.util
import math
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("bench_timeline", os.path.join(HERE, "bench-timeline.py"))
bench_timeline = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(bench_timeline)

# The steps of the full run (named by the report that ends each), short names for the picture.
# The step that ends at 80 holds nothing (the removal steps return, then 80 is reported), and
# the last one only the fixed wait before the finished message: both are left out.
STEPS = [
    ("5", "start checks, progress page"),
    ("20", "programs ended, driver packages"),
    ("30", "queues, USB printing devices"),
    ("40", "OEM INFs, scanner parts"),
    ("50", "drivers, monitors, folders"),
    ("60", "imaging service, print registry"),
    ("75", "device flags, model keys, program folder"),
    ("100", "model registry, data files, USB marks"),
]
# Each dimension: its name, its title, the platform call whose cost grows with it (timed alone at
# each size by scale-grow) and how many times a full run makes it after the click (the printer
# listing once, in the queue step; the profile list once for the data pass; the set of every
# device once, for the USB printing devices; the process listing twice, the start checks and the
# programs ended; every file of the program folder deleted once).
DIMENSIONS = [
    ("queues", "other vendors' printer queues", "printer-listing-ms", "printer listing", 1),
    ("suite-queues", "the suite's own printer queues", "printer-listing-ms", "printer listing", 1),
    ("profiles", "user profiles in the profile list", "profile-reading-ms", "profile list read", 1),
    ("devices", "device nodes", "device-listing-ms", "set of every device", 1),
    ("processes", "running processes", "process-listing-ms", "process listing", 2),
    ("files", "files in the suite's program folder", "file-deletion-ms", "that many files deleted", 1),
]
# Targets at the largest size of each dimension.
OWN_WORK_LIMIT_MS = 3000
START_RATIO_LIMIT = 1.10
PEAK_ABOVE_DEMO_LIMIT_KB = 10 * 1024
# A step whose own work stays below this at the largest size has no slope worth reading.
FLAT_MS = 10


def events(path):
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.split(None, 1)
        if len(parts) == 2:
            try:
                yield float(parts[0]), parts[1].strip()
            except ValueError:
                continue


def at(path, event):
    """The time of the first line whose event is EVENT or begins with it and a blank."""
    for time, text in events(path):
        if text == event or text.startswith(event + " "):
            return time
    return None


def memory(path):
    """(working set at the first memory line, peak at the last), in KB."""
    lines = [text.split() for _, text in events(path) if text.startswith("memory peak ")]
    if not lines:
        return None, None
    return float(lines[0][5]), float(lines[-1][2])


def named_values(path, word):
    values = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.split()
        if len(parts) == 3 and parts[0] == word:
            values[parts[1]] = float(parts[2])
    return values


def median_start(folder, kind):
    times = [at(os.path.join(folder, name), "page confirm") for name in sorted(os.listdir(folder))
             if name.startswith("start-%s-" % kind) and name.endswith(".log")]
    times = [t for t in times if t is not None]
    return statistics.median(times) if times else None


def read_point(scale, link_map, name, dimension, size):
    folder = os.path.join(scale, name)
    log = os.path.join(folder, "wizard.log")
    clicked, rows, end = bench_timeline.split_steps(log, link_map)
    own = {r["key"]: r["own"] for r in rows}
    first, peak = memory(log)
    return dict(name=name, dimension=dimension, size=int(size), own=own, own_total=sum(own.values()),
                fixed=sum(r["fixed_ms"] for r in rows), service=sum(r["service_ms"] for r in rows),
                wall=end - clicked, start=median_start(folder, "uninstaller"), listing=median_start(folder, "listing"),
                first=first, peak=peak, machine=named_values(os.path.join(folder, "size.log"), "size"),
                platform=named_values(os.path.join(folder, "platform.log"), "platform"))


def slope(points, key):
    """The log-log slope of the step's own work between the two largest sizes, or None."""
    usable = [(p["size"], p["own"].get(key, 0.0)) for p in points]
    if len(usable) < 2:
        return None
    (x1, y1), (x2, y2) = usable[-2], usable[-1]
    if x1 <= 0 or x2 <= x1 or y1 <= 0 or y2 <= 0:
        return None
    return math.log(y2 / y1) / math.log(x2 / x1)


def series(points_by_dimension, demo, base):
    """Each dimension's points, the demo's own size first."""
    result = []
    for dimension, title, platform_key, platform_name, calls in DIMENSIONS:
        measured = sorted(points_by_dimension.get(dimension, []), key=lambda p: p["size"])
        if not measured:
            continue
        first = dict(demo, size=int(base.get(dimension, 0)))
        points = [first] + measured
        for p in points:
            p["ours"] = p["own_total"] - calls * p["platform"].get(platform_key, 0.0)
        result.append((dimension, title, platform_key, platform_name, points))
    return result


def draw(picture, all_series):
    panels = len(all_series)
    columns = 3 if panels > 4 else 2
    rows_of_panels = (panels + columns - 1) // columns
    with tempfile.TemporaryDirectory() as folder:
        script = ['set terminal pngcairo size %d,%d font "DejaVu Sans,9"' % (560 * columns, 440 * rows_of_panels + 60),
                  "set output '%s'" % os.path.abspath(picture),
                  'set multiplot layout %d,%d margins 0.05,0.97,0.15,0.94 spacing 0.06,0.09 title "Own work of each '
                  'step of a full uninstall as the machine grows (log-log; the slope between the two largest sizes '
                  'beside each line)"' % (rows_of_panels, columns),
                  "set logscale xy", "set grid", "unset key",
                  'set ylabel "own work (ms)"', "set yrange [1:*]", "set offsets graph 0, graph 0.35, 0, 0"]
        for number, (dimension, title, _, _, points) in enumerate(all_series):
            script.append('set xlabel "%s"' % title)
            script.append("unset label")
            script.append("unset arrow")
            if number == 0:
                # One key for every panel, below them all: four steps a row.
                for index, (_, label) in enumerate(STEPS):
                    x, y = 0.08 + (index % 4) * 0.23, 0.05 - (index // 4) * 0.03
                    script.append("set arrow from screen %f,%f to screen %f,%f nohead lt %d lw 2" % (
                        x, y, x + 0.025, y, index + 1))
                    script.append('set label "%s" at screen %f,%f left font ",9"' % (label, x + 0.03, y))
            plots = []
            for index, (key, label) in enumerate(STEPS):
                data = os.path.join(folder, "%s-%s.dat" % (dimension, key))
                with open(data, "w") as f:
                    for p in points:
                        f.write("%d %f\n" % (max(p["size"], 1), max(p["own"].get(key, 0.0), 1.0)))
                s = slope(points, key)
                last = points[-1]
                text = "%.2f" % s if s is not None else "-"
                script.append('set label "%s" at %d,%f offset 0.6,0 font ",8" tc lt %d' % (
                    text, max(last["size"], 1), max(last["own"].get(key, 0.0), 1.0), index + 1))
                plots.append("'%s' using 1:2 with linespoints lt %d pt 7 ps 0.6 title \"%s\"" % (data, index + 1, label))
            script.append("plot " + ", ".join(plots))
            script.append("unset key")
        script.append("unset multiplot")
        path = os.path.join(folder, "scale.gp")
        with open(path, "w") as f:
            f.write("\n".join(script) + "\n")
        subprocess.run(["gnuplot", path], check=True)


def platform_cell(point, key, name):
    platform = point["platform"]
    cell = "%s %.0f ms" % (name, platform[key]) if key in platform else "–"
    # The page and the start checks open each of the suite's queues besides the listing.
    if key == "printer-listing-ms" and "queue-open-ms" in platform:
        cell += ", one queue opened %.1f ms" % platform["queue-open-ms"]
    return cell


def fmt_ms(value):
    return "%.0f" % value if value is not None else "–"


def report_lines(all_series, demo, machine, day, elapsed, load):
    lines = [
        "<!-- scale:begin (written by tools/scale.sh; edit outside the markers) -->",
        "Measured %s on %s; the whole scale run took %s (load average %s at its end). Own work in ms per "
        "step (each step named by the progress report that ends it, as in the timeline), the start-up "
        "as the medians of alternating starts against the listing yardstick listing the same queues, "
        "the peak working set of the full run." % (day, machine, elapsed, load),
        "",
        "| dimension | size | " + " | ".join("%s" % key for key, _ in STEPS) +
        " | own work | less the growing calls | start-up vs yardstick | peak working set | growing platform call alone |",
        "|---|---|" + "---|" * len(STEPS) + "---|---|---|---|---|",
    ]
    verdicts = []
    for dimension, title, platform_key, platform_name, points in all_series:
        for p in points:
            ratio = p["start"] / p["listing"] if p["start"] and p["listing"] else None
            above = (p["peak"] - demo["peak"]) / 1024 if p["peak"] and demo["peak"] else None
            lines.append("| %s | %d | %s | **%.0f** | %.0f | %s | %s | %s |" % (
                title, p["size"], " | ".join(fmt_ms(p["own"].get(key)) for key, _ in STEPS), p["own_total"], p["ours"],
                "%.2f (%.0f vs %.0f ms)" % (ratio, p["start"], p["listing"]) if ratio else "–",
                "%.1f MB (%+.1f)" % (p["peak"] / 1024, above) if above is not None else "–",
                platform_cell(p, platform_key, platform_name)))
        top = points[-1]
        ratio = top["start"] / top["listing"] if top["start"] and top["listing"] else float("inf")
        above = top["peak"] - demo["peak"]
        verdicts.append((title, top, ratio, above))
    lines += ["", "Slopes (log-log, between the two largest sizes) of each step's own work; a step under %d ms at "
              "the largest size is marked flat:" % FLAT_MS, "",
              "| dimension | " + " | ".join(key for key, _ in STEPS) + " |", "|---|" + "---|" * len(STEPS)]
    for dimension, title, _, _, points in all_series:
        cells = []
        for key, _ in STEPS:
            s = slope(points, key)
            cells.append("flat" if points[-1]["own"].get(key, 0.0) < FLAT_MS else ("%.2f" % s if s is not None else "–"))
        lines.append("| %s | %s |" % (title, " | ".join(cells)))
    lines += ["", "At the largest size of each dimension:", "",
              "| dimension | size | own work (at most %d ms) | less the growing calls | start-up vs yardstick (at most %.2f) | peak above the demo's size (at most +%d MB) |" % (
                  OWN_WORK_LIMIT_MS, START_RATIO_LIMIT, PEAK_ABOVE_DEMO_LIMIT_KB // 1024),
              "|---|---|---|---|---|---|"]
    verdict = lambda ok: "met" if ok else "**missed**"
    for title, top, ratio, above in verdicts:
        lines.append("| %s | %d | %.0f ms, %s | %.0f ms, %s | %.2f, %s | %+.1f MB, %s |" % (
            title, top["size"], top["own_total"], verdict(top["own_total"] <= OWN_WORK_LIMIT_MS), top["ours"],
            verdict(top["ours"] <= OWN_WORK_LIMIT_MS), ratio,
            verdict(round(ratio, 2) <= START_RATIO_LIMIT), above / 1024, verdict(above <= PEAK_ABOVE_DEMO_LIMIT_KB)))
    lines.append("<!-- scale:end -->")
    return lines


def write_between_markers(doc, block):
    text = open(doc, encoding="utf-8").read()
    begin, end = text.find("<!-- scale:begin"), text.find("<!-- scale:end -->")
    if begin < 0 or end < 0:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    else:
        text = text[:begin] + block + text[end + len("<!-- scale:end -->"):]
    open(doc, "w", encoding="utf-8").write(text)


def main():
    scale, link_map, picture, doc, machine, day, elapsed, load = sys.argv[1:9]
    base = {}
    for line in open(os.path.join(scale, "base.txt"), encoding="utf-8"):
        parts = line.split()
        if len(parts) == 2:
            base[parts[0]] = float(parts[1])
    demo = None
    by_dimension = {}
    for line in open(os.path.join(scale, "points.txt"), encoding="utf-8"):
        parts = line.split()
        if len(parts) != 3:
            continue
        point = read_point(scale, link_map, *parts)
        if parts[1] == "demo":
            demo = point
        else:
            by_dimension.setdefault(parts[1], []).append(point)
    if demo is None:
        sys.exit("no point of the demo's size")
    all_series = series(by_dimension, demo, base)
    if not all_series:
        sys.exit("no dimension measured")
    draw(picture, all_series)
    lines = report_lines(all_series, demo, machine, day, elapsed, load)
    write_between_markers(doc, "\n".join(lines))
    for line in lines[1:-1]:
        print(line)


if __name__ == "__main__":
    main()
