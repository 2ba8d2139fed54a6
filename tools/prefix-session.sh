# Sourced by every script that runs Windows programs of the build (the test runner, wine-run, the
# demo, the bench): one way to name a prefix, make it, and hold its wineserver. Sourcing it
# changes nothing but the functions it defines.
#
#   prefix_env ROOT          the prefix ROOT/prefix, with its home ROOT/home inside the build
#                            tree, in the environment (makes nothing)
#   make_prefix              makes that prefix once (tools/wine-prefix.sh)
#   start_prefix_server      one persistent wineserver for the prefix, for the caller's whole run
#   stop_prefix_server       ends it, and every program of the prefix with it
#   start_prefix_session BUILD   make_prefix, our stand-ins, the server, and Wine's services
#
# One rule for a wineserver that already answers for the prefix: it is ended, with a line, and a
# new one started. Such a server is a run's of ours that was ended before it could stop its server,
# or a server of a prefix deleted meanwhile whose folder's inode the new prefix reuses (Wine finds
# a prefix's server by device and inode); either way it belongs to no one, and a server that ends
# with the last program would take the prefix's services with it.
_prefix_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
_prefix_server_started=0

prefix_env() {  # prefix_env ROOT
  export WINE_ROOT=$1
  export WINEPREFIX="$WINE_ROOT/prefix"
  export HOME="$WINE_ROOT/home"
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer; and no winemenubuilder, which Wine starts for every shortcut a
  # program makes, to mirror it into the Linux desktop's menus: a process of Wine's own that
  # Windows does not have, which each test paid for and which could hold a test's output.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}
  mkdir -p "$HOME"
}

make_prefix() {
  "$_prefix_tools/wine-prefix.sh" "$WINEPREFIX"
}

start_prefix_server() {
  if wineserver -p </dev/null >/dev/null 2>&1; then _prefix_server_started=1; return 0; fi
  echo "prefix-session: a wineserver already answered for $WINEPREFIX: it is ended and a new one started" >&2
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  if ! wineserver -p </dev/null >/dev/null 2>&1; then
    echo "prefix-session: no wineserver could be started for $WINEPREFIX" >&2
    return 1
  fi
  _prefix_server_started=1
}

stop_prefix_server() {
  [ "$_prefix_server_started" = 1 ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  _prefix_server_started=0
}

start_prefix_session() {  # start_prefix_session BUILD: after display.sh's start_display
  trap '_stop_prefix_session' EXIT
  make_prefix
  "$_prefix_tools/install-standins.sh" "$WINEPREFIX" "$1"
  start_prefix_server || return 1
  # Wine's services and desktop, away from the caller's output.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

_stop_prefix_session() {
  stop_prefix_server
  stop_display
}
