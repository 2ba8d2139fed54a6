# Sourced by tools/demo.sh and tools/bench.sh: the shell side of the harness (the tests have
# the same in C++, tools/harness/demo_suite.h and driver_script.h). Needs WINEPREFIX set.

# Finds the demo suite's Uninstall.exe in the prefix, as its installer left it: sets
# `uninstaller` (its path here) and `uninstaller_win` (the same as the program sees it, C:\...);
# false when there is none.
find_installed_uninstaller() {
  uninstaller=$(find "$WINEPREFIX/drive_c/windows/system32" -ipath '*/setup/uninstall.exe' | head -n 1)
  [ -n "$uninstaller" ] || return 1
  uninstaller_win="C:\\${uninstaller#"$WINEPREFIX/drive_c/"}"
  uninstaller_win=${uninstaller_win//\//\\}
}

# Writes one of the shared wizard-driver scripts (tools/wizard-driver/scripts) to OUT with
# UNINSTALLER replaced by the quoted uninstaller_win and each further NAME by its VALUE.
# driver_script NAME OUT [NAME=VALUE ...]
driver_script() {
  local source out line done_part rest pair name value
  source="$(dirname "${BASH_SOURCE[0]}")/../wizard-driver/scripts/$1"
  out=$2
  shift 2
  [ -f "$source" ] || { echo "driver_script: no script $source" >&2; return 1; }
  set -- "UNINSTALLER=\"$uninstaller_win\"" "$@"
  : >"$out"
  while IFS= read -r line || [ -n "$line" ]; do
    for pair in "$@"; do
      name=${pair%%=*}
      value=${pair#*=}
      # Replaced piece by piece: a value's backslashes stay as they are.
      done_part=
      rest=$line
      while [[ $rest == *"$name"* ]]; do
        done_part+=${rest%%"$name"*}$value
        rest=${rest#*"$name"}
      done
      line=$done_part$rest
    done
    printf '%s\n' "$line" >>"$out"
  done <"$source"
}
