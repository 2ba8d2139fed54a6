#!/usr/bin/env python3
"""Copies a Wine prefix for one test: copy-prefix.py TEMPLATE COPY

Wine's own libraries, executables, code pages and fonts (nearly all of a prefix's 700 MB) are
only ever read: they are hard-linked to the template's files. Everything else is copied, for
Wine writes some files in place (the registry files, win.ini). One process for the whole tree:
a copy made by a program per file took seconds on a busy machine."""
import os
import shutil
import sys

READ_ONLY_KINDS = ('.dll', '.exe', '.drv', '.sys', '.nls', '.ttf', '.ocx', '.cpl', '.acm', '.tlb',
                   '.ax', '.ds', '.com')


def copy_prefix(template, copy):
    for folder, subfolders, files in os.walk(template):
        target = os.path.join(copy, os.path.relpath(folder, template))
        os.makedirs(target, exist_ok=True)
        shutil.copystat(folder, target)
        for name in subfolders:
            path = os.path.join(folder, name)
            if os.path.islink(path):  # dosdevices: c: and z: and the ports
                os.symlink(os.readlink(path), os.path.join(target, name))
        for name in files:
            path = os.path.join(folder, name)
            to = os.path.join(target, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), to)
            elif name.lower().endswith(READ_ONLY_KINDS):
                os.link(path, to)
            else:
                shutil.copy2(path, to)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit('usage: copy-prefix.py TEMPLATE COPY')
    copy_prefix(sys.argv[1], sys.argv[2])
