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
  wineserver -p
  _prefix_server_started=1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
