# Sourced: start_display / stop_display run an Xvfb of our own unless a display is set.
_xvfb_pid=""
start_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${UNINST_OWN_DISPLAY:-}" ]; then return 0; fi
  local n
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    _xvfb_pid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$_xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; return 0; fi
  done
  echo "display: could not start Xvfb" >&2; return 1
}
stop_display() {
  if [ -n "$_xvfb_pid" ]; then kill "$_xvfb_pid" 2>/dev/null || true; wait "$_xvfb_pid" 2>/dev/null || true; fi
}
