#!/usr/bin/env bash
# Puts our stand-ins for the system libraries that Wine leaves as stubs (newdev.dll,
# cfgmgr32.dll, printui.dll, built into BUILD_DIR/standins) into a Wine prefix's system folder,
# makes Wine prefer them to its builtin ones, and has Uninstall.exe and UninstallQuiet.exe told
# that they run on Windows 10. Used by the tests' prefixes (run-tests.sh), the demo and the suite installer.
# Usage: install-standins.sh PREFIX BUILD_DIR
# The prefix must exist already (tools/wine-prefix.sh makes it). A wineserver of the prefix
# may be running; when none is, the one started here is waited for, so none is left behind.
# Quick when nothing changed: the DLLs are compared with the prefix's copies and the registry
# values are looked up in the prefix's saved registry; only what differs is done again (the
# values are always written again while a wineserver of the prefix runs).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: install-standins.sh PREFIX BUILD_DIR" >&2; exit 2; }
prefix=$(realpath -m "$1")
standins=$(realpath -m "$2")/standins
system_dir="$prefix/drive_c/windows/system32"
dlls=(newdev cfgmgr32 printui)

if [ ! -d "$system_dir" ] || [ ! -f "$prefix/user.reg" ]; then
  echo "install-standins: no Wine prefix at $prefix" >&2; exit 1
fi
for dll in "${dlls[@]}"; do
  [ -f "$standins/$dll.dll" ] || { echo "install-standins: $standins/$dll.dll is not built" >&2; exit 1; }
done

# One prefix set-up at a time (the lock that wine-prefix.sh takes).
exec 9>"$(dirname "$prefix")/.prefix.lock"
flock 9

# Renamed into place, so that a program still running with the old copy mapped keeps it intact.
for dll in "${dlls[@]}"; do
  if ! cmp -s "$standins/$dll.dll" "$system_dir/$dll.dll"; then
    cp "$standins/$dll.dll" "$system_dir/.$dll.dll.new"
    mv -f "$system_dir/.$dll.dll.new" "$system_dir/$dll.dll"
  fi
done

# Registry values as key|name|value. Wine's own programs that import from these libraries keep
# Wine's versions: wineboot installs its devices through newdev's UpdateDriverForPlugAndPlayDevices.
settings=(
  'Software\Wine\DllOverrides|newdev|native,builtin'
  'Software\Wine\DllOverrides|cfgmgr32|native,builtin'
  'Software\Wine\DllOverrides|printui|native,builtin'
  'Software\Wine\AppDefaults\wineboot.exe\DllOverrides|newdev|builtin'
  'Software\Wine\AppDefaults\Uninstall.exe|Version|win10'
  'Software\Wine\AppDefaults\UninstallQuiet.exe|Version|win10'
)

# True when every setting is in the saved user registry (user.reg doubles each backslash in
# key names; names are compared without regard to case, as the registry does).
settings_saved() {
  printf '%s\n' "${settings[@]}" | sed 's/\\/\\\\/g' | awk -F'|' '
    NR == FNR { want[tolower($0)] = 1; next }
    /^\[/ { key = tolower(substr($0, 2, index($0, "]") - 2)); next }
    /^"[^"]*"="[^"]*"$/ {
      split($0, part, "\"")
      found = key "|" tolower(part[2]) "|" tolower(part[4])
      if (found in want) delete want[found]
    }
    END { for (w in want) exit 1 }
  ' - "$prefix/user.reg"
}

# A wineserver of this prefix works in a folder named after the prefix's device and inode.
server_running() {
  local dev ino server_dir proc name
  read -r dev ino < <(stat -c '%d %i' "$prefix")
  server_dir=$(printf 'server-%x-%x' "$dev" "$ino")
  for proc in /proc/[0-9]*; do
    name=""
    read -r name 2>/dev/null <"$proc/comm" || continue
    case "$name" in
      wineserver*) [ "$(basename "$(readlink "$proc/cwd" 2>/dev/null)")" = "$server_dir" ] && return 0 ;;
    esac
  done
  return 1
}

# user.reg is the registry only while no wineserver runs: a running one saves its changes
# later, so then the values are written again (a single quick import).
had_server=0
server_running && had_server=1
if [ "$had_server" = 0 ] && settings_saved; then exit 0; fi

export WINEPREFIX="$prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}

reg_file="$prefix/drive_c/windows/temp/install-standins.reg"
mkdir -p "$(dirname "$reg_file")"
{
  printf 'REGEDIT4\r\n'
  last_key=""
  for setting in "${settings[@]}"; do
    IFS='|' read -r key name value <<<"$setting"
    if [ "$key" != "$last_key" ]; then printf '\r\n[HKEY_CURRENT_USER\\%s]\r\n' "$key"; last_key=$key; fi
    printf '"%s"="%s"\r\n' "$name" "$value"
  done
} >"$reg_file"
status=0
wine reg import 'C:\windows\temp\install-standins.reg' </dev/null >/dev/null 2>&1 || status=$?
rm -f "$reg_file"
if [ "$status" -ne 0 ]; then
  echo "install-standins: reg import failed ($status)" >&2; exit 1
fi

if [ "$had_server" = 0 ]; then
  wineserver -w   # the registry is saved when the server ends
  settings_saved || { echo "install-standins: registry values missing after import" >&2; exit 1; }
fi
