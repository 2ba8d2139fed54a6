# Sourced: start_display / stop_display run an Xvfb of our own unless a display is set
# (UNINST_OWN_DISPLAY: always our own). Xvfb picks a free display number itself, so scripts
# that start displays at the same time never take the same one.
_xvfb_pid=""
_xvfb_dir=""
start_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${UNINST_OWN_DISPLAY:-}" ]; then return 0; fi
  local n=""
  _xvfb_dir=$(mktemp -d)
  mkfifo "$_xvfb_dir/number"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$_xvfb_dir/number" </dev/null >/dev/null 2>&1 &
  _xvfb_pid=$!
  read -r -t 20 n <"$_xvfb_dir/number" || true
  rm -rf "$_xvfb_dir"
  if [ -n "$n" ] && kill -0 "$_xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; return 0; fi
  echo "display: could not start Xvfb" >&2; return 1
}
stop_display() {
  if [ -n "$_xvfb_pid" ]; then kill "$_xvfb_pid" 2>/dev/null || true; wait "$_xvfb_pid" 2>/dev/null || true; fi
  _xvfb_pid=""
}
