#!/usr/bin/env python3
"""Runs one test program and ends it only when it hangs; then says who held its output.

Usage: run-limited.py [--case-limit S] [--total-limit S] [--settle CMD] [--grace S] -- PROGRAM ...

The program's standard output and error pass through pipes of ours to our own. Its GoogleTest
lines tell which case runs, and every line it prints is progress: a case that has printed nothing
for the case limit, or a program that runs longer than the total limit, is ended with its process
group, and the message names the case that was running. A limit is there to end a hang, which
lasts minutes; it says nothing of speed: a long case that reports its steps as it goes is never
ended while it goes on.

When the program has ended, SETTLE runs (the teardown of the program's own prefix: what it ends
does not count against the test). Whatever still holds the program's output open after that and
after a short grace is a process the test left behind: each is named with its command line,
ended, and the run fails with a line that CTest reads as a failure. Exit code: the program's, 124
when a limit ended it, 125 when something held its output.
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

PREFIX = 'wine-run:'
RUN_MARK = b'[ RUN      ] '
END_MARKS = (b'[       OK ] ', b'[  FAILED  ] ', b'[  SKIPPED ] ')


class CaseWatch:
    """What the program's output says about the case that is running."""

    def __init__(self):
        self.lock = threading.Lock()
        self.case = None
        self.case_started = None
        self.last_line = None

    def read(self, line):
        with self.lock:
            self.last_line = time.monotonic()
            if line.startswith(RUN_MARK):
                self.case = line[len(RUN_MARK):].strip().decode('utf-8', 'replace')
                self.case_started = time.monotonic()
            elif line.startswith(END_MARKS):
                self.case = None
                self.case_started = None

    def running(self):
        """The case that runs, when it started, and when the program last printed a line."""
        with self.lock:
            return self.case, self.case_started, self.last_line


def pump(source, sink, watch):
    """Copies lines from the program's pipe to ours until every writer has closed it."""
    for line in iter(source.readline, b''):
        if watch is not None:
            watch.read(line)
        sink.write(line)
        sink.flush()


def say(text):
    sys.stderr.write(f'{PREFIX} {text}\n')
    sys.stderr.flush()


def end_group(process):
    """Ends the program and everything it started in its process group."""
    for sig, pause in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(pause)
            return
        except subprocess.TimeoutExpired:
            continue


def pipe_holders(inode):
    """The processes (other than this one) that have the pipe of this inode open."""
    target = f'pipe:[{inode}]'
    holders = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            for fd in os.listdir(f'/proc/{entry}/fd'):
                if os.readlink(f'/proc/{entry}/fd/{fd}') == target:
                    with open(f'/proc/{entry}/cmdline', 'rb') as cmdline:
                        holders[int(entry)] = cmdline.read().replace(b'\0', b' ').decode(
                            'utf-8', 'replace').strip()
                    break
        except OSError:  # gone meanwhile, or not ours to look at
            continue
    return holders


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--case-limit', type=float, default=0)
    parser.add_argument('--total-limit', type=float, default=0)
    parser.add_argument('--settle', default='')
    parser.add_argument('--grace', type=float, default=20)
    parser.add_argument('command', nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ['--'] else options.command
    if not command:
        parser.error('no program to run')

    watch = CaseWatch()
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    inodes = [os.fstat(process.stdout.fileno()).st_ino, os.fstat(process.stderr.fileno()).st_ino]
    pumps = [threading.Thread(target=pump, args=(process.stdout, sys.stdout.buffer, watch)),
             threading.Thread(target=pump, args=(process.stderr, sys.stderr.buffer, None))]
    for thread in pumps:
        thread.daemon = True
        thread.start()

    ended_by_limit = False
    while process.poll() is None:
        time.sleep(0.5)
        now = time.monotonic()
        case, case_started, last_line = watch.running()
        reason = None
        if options.case_limit and case_started is not None and now - last_line > options.case_limit:
            reason = (f'the case {case} ran {now - case_started:.0f} s, the last '
                      f'{now - last_line:.0f} s without a line, beyond the limit of '
                      f'{options.case_limit:.0f} s a case without progress')
        elif options.total_limit and now - started > options.total_limit:
            reason = (f'the program ran {now - started:.0f} s, beyond its limit of '
                      f'{options.total_limit:.0f} s' +
                      (f'; the case {case} was running' if case else '; no case was running'))
        if reason:
            say(f'ended by the time limit: {reason}')
            end_group(process)
            ended_by_limit = True
            break
    status = process.wait()

    if options.settle:
        subprocess.run(options.settle, shell=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + options.grace
    for thread in pumps:
        thread.join(max(0.0, deadline - time.monotonic()))
    held = False
    if any(thread.is_alive() for thread in pumps):
        holders = {}
        for inode in inodes:
            holders.update(pipe_holders(inode))
        for pid, cmdline in sorted(holders.items()):
            held = True
            say(f'held the test output after the test ended: process {pid}: {cmdline}')
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for thread in pumps:
            thread.join(5)
    if ended_by_limit:
        return 124
    if held:
        return 125
    return status if status >= 0 else 128 - status


if __name__ == '__main__':
    sys.exit(main())
