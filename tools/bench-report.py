#!/usr/bin/env python3
"""The bench's report (tools/bench.sh): the medians of its runs into docs/performance.md.

bench-report.py RESULTS DOC MACHINE DAY

RESULTS holds one line per run, each a list of NAME=VALUE fields (the names below, in any
order). The table of the medians and of every run goes into DOC between its bench markers (the
rest of the file is kept); the same lines are printed with "bench: " before them, and first a
line "median-run N": the run of the median overhead, whose timeline the bench draws.

Fields of a run (times in ms, memory in KB):
  run                      the run's number
  start_uninstaller        median time of the uninstaller's starts to its first page with its list
  start_listing            the same of the listing yardstick's starts
  start_plain              the plain yardstick's start (the mean of its two)
  clicked, finished        the Uninstall All click and the finished report, on the driver's clock
  waits_ms, waits_count    the waits the program asked for meanwhile, and how many
  first_page_kb            the uninstaller's working set at its first page
  peak_kb                  its peak working set over the whole run
  listing_now_kb, listing_peak_kb, plain_now_kb, plain_peak_kb
                           the yardsticks' working sets at their pages and their peaks
  wine_thread_kb, wine_first_page_bitmaps_kb, wine_run_bitmaps_kb, wine_spooler_provider_kb
                           what Wine keeps in the program (tools/bench-platform-costs)
  process_listing_ms, process_start_ms
                           the two slow platform calls of a run, timed alone
"""
import statistics
import sys

FIELDS = ("run start_uninstaller start_listing start_plain clicked finished waits_ms waits_count first_page_kb "
          "peak_kb listing_now_kb listing_peak_kb plain_now_kb plain_peak_kb wine_thread_kb "
          "wine_first_page_bitmaps_kb wine_run_bitmaps_kb wine_spooler_provider_kb process_listing_ms "
          "process_start_ms").split()

# A full uninstall of the demo suite reads every process's name twice (the start checks look for
# the scanner program, the sequence ends the suite's programs) and starts the printer-UI command
# once (the demo suite has one queue on a WSD port).
LISTINGS, PROGRAM_STARTS = 2, 1


def read_results(path):
    """The runs of RESULTS as dicts of their named fields."""
    runs = []
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if not line.strip():
            continue
        fields = dict(field.split("=", 1) for field in line.split())
        missing = [name for name in FIELDS if name not in fields]
        if missing:
            sys.exit("%s:%d: no %s" % (path, number, ", ".join(missing)))
        runs.append({name: float(value) for name, value in fields.items()})
    if not runs:
        sys.exit("%s: no run" % path)
    return runs


def figures(r):
    """What the report shows of one run."""
    wall = r["finished"] - r["clicked"]
    slow_calls = LISTINGS * r["process_listing_ms"] + PROGRAM_STARTS * r["process_start_ms"]
    # Kept in the program by Wine at the first page: the page's screen bitmaps and the spooler's
    # provider; over the run the worker thread and the progress page's bitmap besides.
    wine_first = r["wine_first_page_bitmaps_kb"] + r["wine_spooler_provider_kb"]
    wine_whole = wine_first + r["wine_thread_kb"] + r["wine_run_bitmaps_kb"]
    fu, pu = r["first_page_kb"], r["peak_kb"]
    nl, pl, np_, pp = r["listing_now_kb"], r["listing_peak_kb"], r["plain_now_kb"], r["plain_peak_kb"]
    return dict(r, run=int(r["run"]), wall=wall, nwaits=int(r["waits_count"]), overhead=wall / r["waits_ms"],
                start=r["start_uninstaller"] / r["start_listing"], start_vs_plain=r["start_uninstaller"] / r["start_plain"],
                first=(fu - nl) / 1024, whole=(pu - pl) / 1024, first_plain=(fu - np_) / 1024,
                whole_plain=(pu - pp) / 1024, slow_calls=slow_calls, overhead_less=(wall - slow_calls) / r["waits_ms"],
                wine_first=wine_first / 1024, wine_whole=wine_whole / 1024,
                first_less=(fu - nl - wine_first) / 1024, whole_less=(pu - pl - wine_whole) / 1024)


def report_lines(runs, machine, day):
    med = lambda key: statistics.median(r[key] for r in runs)
    mb = lambda kb: kb / 1024
    verdict = lambda ok: "met" if ok else "**missed**"
    times = lambda n: {1: "once", 2: "twice"}.get(n, "%d times" % n)
    lines = [
        "<!-- bench:begin (written by tools/bench.sh; edit outside the markers) -->",
        "Measured %s on %s. Medians of %d runs, each figure a ratio or difference within its run, against the "
        "listing yardstick (its list filled with the printer queues, as the first page's is); the plain "
        "yardstick (its list empty) for the record." % (day, machine, len(runs)),
        "",
        "| figure | median | target | | against the plain yardstick |",
        "|---|---|---|---|---|",
        "| full uninstall: wall time / sum of the waits it made | %.3f (%.2f s for %.2f s) | under 1.05 | %s | |" % (
            med("overhead"), med("wall") / 1000, med("waits_ms") / 1000, verdict(round(med("overhead"), 3) < 1.05)),
        "| start-up to the confirmation page with its list / yardstick's | %.2f (%.0f ms vs %.0f ms) | at most 1.10 | %s | %.2f (vs %.0f ms) |" % (
            med("start"), med("start_uninstaller"), med("start_listing"), verdict(round(med("start"), 2) <= 1.10),
            med("start_vs_plain"), med("start_plain")),
        "| working set at the first page above the yardstick's | +%.1f MB (%.1f MB vs %.1f MB) | at most +3 MB | %s | +%.1f MB (vs %.1f MB) |" % (
            med("first"), mb(med("first_page_kb")), mb(med("listing_now_kb")), verdict(round(med("first"), 1) <= 3.0),
            med("first_plain"), mb(med("plain_now_kb"))),
        "| peak working set over the whole run above the yardstick's peak | +%.1f MB (%.1f MB vs %.1f MB) | at most +6 MB | %s | +%.1f MB (vs %.1f MB) |" % (
            med("whole"), mb(med("peak_kb")), mb(med("listing_peak_kb")), verdict(round(med("whole"), 1) <= 6.0),
            med("whole_plain"), mb(med("plain_peak_kb"))),
        "| full uninstall, less the time of the platform calls that Wine makes slow (%.0f ms) | %.3f | under 1.05 | %s | |" % (
            med("slow_calls"), med("overhead_less"), verdict(round(med("overhead_less"), 3) < 1.05)),
        "| the same at the first page, less what Wine keeps in the program (%.1f MB) | +%.1f MB | at most +3 MB | %s | |" % (
            med("wine_first"), med("first_less"), verdict(round(med("first_less"), 1) <= 3.0)),
        "| the same over the whole run, less what Wine keeps in the program (%.1f MB) | +%.1f MB | at most +6 MB | %s | |" % (
            med("wine_whole"), med("whole_less"), verdict(round(med("whole_less"), 1) <= 6.0)),
        "",
        "This machine's platform calls, timed alone in the bench's prefix (medians of five in each run, "
        "the median of the runs): every process's name read as the uninstall reads them %.0f ms (%s in a "
        "run of the demo suite); a program started and waited for %.0f ms (the printer-UI command, started "
        "%s in a run). A machine whose calls take longer spends that much more of its own work in them." % (
            med("process_listing_ms"), times(LISTINGS), med("process_start_ms"), times(PROGRAM_STARTS)),
        "",
        "What Wine keeps in the program that Windows keeps elsewhere or charges far less for, measured in "
        "the bench's prefix by `tools/bench-platform-costs` (working-set growth across each, medians): "
        "one idle thread %d KB (the worker); the first page's screen bitmaps %d KB (its background and "
        "three buttons of four states each; on Windows the bits of a screen bitmap are kernel memory); the "
        "progress page's background %d KB; opening a queue %d KB (the spooler's provider, which on Windows "
        "runs in the spooler service)." % (
            med("wine_thread_kb"), med("wine_first_page_bitmaps_kb"), med("wine_run_bitmaps_kb"),
            med("wine_spooler_provider_kb")),
        "",
        "| run | uninstall wall | waits (count) | ratio | start-up | listing yardstick | ratio | plain yardstick | first page | listing yardstick | above | whole-run peak | listing yardstick's | above | plain yardstick's |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    printed = len(lines) - 3
    for r in runs:
        lines.append("| %d | %.2f s | %.2f s (%d) | %.3f | %.0f ms | %.0f ms | %.2f | %.0f ms | %.1f MB | %.1f MB | +%.1f MB | %.1f MB | %.1f MB | +%.1f MB | %.1f MB, %.1f MB |" % (
            r["run"], r["wall"] / 1000, r["waits_ms"] / 1000, r["nwaits"], r["overhead"], r["start_uninstaller"],
            r["start_listing"], r["start"], r["start_plain"], mb(r["first_page_kb"]), mb(r["listing_now_kb"]),
            r["first"], mb(r["peak_kb"]), mb(r["listing_peak_kb"]), r["whole"], mb(r["plain_now_kb"]),
            mb(r["plain_peak_kb"])))
    median_run = sorted(runs, key=lambda r: r["overhead"])[(len(runs) - 1) // 2]["run"]
    lines.append("")
    lines.append("The timeline below is run %d, the run of the median overhead." % median_run)
    lines.append("<!-- bench:end -->")
    return lines, printed, median_run


def write_between_markers(doc, block):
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


def main():
    results, doc, machine, day = sys.argv[1:5]
    runs = [figures(r) for r in read_results(results)]
    lines, printed, median_run = report_lines(runs, machine, day)
    write_between_markers(doc, "\n".join(lines))
    print("median-run %d" % median_run)
    for line in lines[1:printed]:
        print("bench: " + line)


if __name__ == "__main__":
    main()
