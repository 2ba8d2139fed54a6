# Sourced by the demo and the bench, after wine-env.sh and display.sh: start_prefix_session
# puts our stand-ins into the prefix, keeps one wineserver for the whole script and starts
# Wine's own services; the server and the display are stopped when the script exits.
_prefix_server_started=0
_stop_prefix_session() {
  if [ "$_prefix_server_started" = 1 ]; then WINEPREFIX="$WINE_ROOT/prefix" wineserver -k 2>/dev/null || true; fi
  stop_display
}
start_prefix_session() {  # start_prefix_session <build tree>
  trap _stop_prefix_session EXIT
  "$(dirname "${BASH_SOURCE[0]}")/install-standins.sh" "$WINEPREFIX" "$1"
  # A persistent server keeps the prefix's services alive between programs, as on Windows.
  # `wineserver -p` refuses (exit 2) while another server of the prefix runs, and that one ends
  # with the last program, taking every service with it: say so rather than go on without it.
  if ! wineserver -p; then
    echo "prefix-session: a wineserver of $WINEPREFIX already runs; stop it (wineserver -k) and start again" >&2
    return 1
  fi
  _prefix_server_started=1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
