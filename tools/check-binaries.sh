#!/usr/bin/env bash
# Checks that every program and library built for Windows is a PE32+ x86-64 file that imports
# nothing but Windows' own DLLs (the runtimes are linked statically).
# Usage: check-binaries.sh BUILD_DIR
set -uo pipefail
build=$1
objdump=x86_64-w64-mingw32-objdump
# Windows' own libraries that our programs may import (lower case).
allowed=" advapi32.dll msvcrt.dll cfgmgr32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msimg32.dll
 newdev.dll ole32.dll oleaut32.dll psapi.dll setupapi.dll shell32.dll shlwapi.dll user32.dll version.dll
 windowscodecs.dll winspool.drv gdiplus.dll uxtheme.dll ntdll.dll "
# One blank between names, also where the list breaks its line: each name is looked up between blanks.
allowed=" $(echo $allowed) "
failed=0
checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  header=$($objdump -f "$file" 2>/dev/null)
  if ! grep -q 'file format pei-x86-64' <<<"$header"; then
    echo "not PE32+ x86-64: $file"; failed=1; continue
  fi
  while read -r dll; do
    [ -z "$dll" ] && continue
    if [[ "$allowed" != *" ${dll,,} "* ]]; then
      echo "$file imports $dll"; failed=1
    fi
  done < <($objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$build/out" "$build/tests" "$build/standins" -maxdepth 2 \( -name '*.exe' -o -name '*.dll' \) -print0 2>/dev/null)
echo "checked $checked files"
[ "$checked" -gt 0 ] && [ "$failed" = 0 ]
