#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (as root) and fetches
# pugixml's source package into .cache/. Safe to run again: it does nothing when all is present,
# and then calls no apt at all. Clones of one machine set up at the same time take turns here,
# wait for apt's locks when something else holds them, and share one copy of pugixml's source
# (the machine's cache folder below), so a second clone needs no download.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cache="$top/.cache"
if [ -w /var/cache ]; then machine_cache=/var/cache/vellix-uninstaller-build
else machine_cache="${XDG_CACHE_HOME:-$HOME/.cache}/vellix-uninstaller-build"; fi

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
have x86_64-w64-mingw32-windres   || need+=(binutils-mingw-w64-x86-64)
have cmake                        || need+=(cmake)
have make                         || need+=(make)
have wine                         || need+=(wine)
[ -x /usr/lib/wine/wine64 ]       || need+=(wine64)
# Wine's own fonts (Marlett draws the caption buttons; Tahoma the dialogs).
[ -d /usr/share/wine/fonts ] && ls /usr/share/wine/fonts | grep -qi marlett || need+=(fonts-wine)
# CJK characters (the demo's Unicode description) in the wizard's dialogs and pictures.
[ -f /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] || need+=(fonts-wqy-microhei)
have Xvfb                         || need+=(xvfb)
have xauth                        || need+=(xauth)
have xdotool                      || need+=(xdotool)
[ -x /usr/bin/convert-im6.q16 ]   || need+=(imagemagick)
have dpkg-source                  || need+=(dpkg-dev)
have python3                      || need+=(python3)
# Authenticode signing (make sign) and its test's throwaway certificate.
have osslsigncode                 || need+=(osslsigncode)
have openssl                      || need+=(openssl)
# The benchmark draws its timeline with gnuplot.
have gnuplot                      || need+=(gnuplot-nox)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)

# One bootstrap of this machine at a time (another clone's, say): the later one waits.
lock_dir=/var/lock
[ -w "$lock_dir" ] || lock_dir=${TMPDIR:-/tmp}
exec 8>"$lock_dir/vellix-uninstaller-bootstrap.lock"
if ! flock -n 8; then
  echo "bootstrap: waiting for another clone's bootstrap on this machine to finish"
  flock -w 1800 8 || { echo "bootstrap: another bootstrap held its lock for 30 minutes" >&2; exit 1; }
fi

# apt's own locks may be held by something else (unattended upgrades, a person): wait for them,
# bounded, and say so once.
apt_wait_limit=900
apt_locked() { grep -qE 'Could not get lock|Unable to lock|is another process using it' "$1"; }
apt_run() {  # apt_run apt-get ARGS...: the command, again after a pause while apt's locks are held
  local output waited=0 said=0
  output=$(mktemp)
  while :; do
    if "$@" -o DPkg::Lock::Timeout=60 >"$output" 2>&1; then rm -f "$output"; return 0; fi
    if ! apt_locked "$output" || [ "$waited" -ge "$apt_wait_limit" ]; then
      cat "$output" >&2; rm -f "$output"; return 1
    fi
    [ "$said" = 1 ] || { echo "bootstrap: waiting for apt's lock, held by another program ($*)"; said=1; }
    sleep 5; waited=$((waited + 5))
  done
}

apt_updated=0
apt_update() { [ "$apt_updated" = 1 ] || { apt_run apt-get update -qq; apt_updated=1; }; }

if [ ${#need[@]} -gt 0 ]; then
  echo "bootstrap: installing ${need[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt_run apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# pugixml comes from Debian's source package, unpacked into the machine's cache once and copied
# into this clone's .cache/.
if [ ! -f "$cache/pugixml/src/pugixml.cpp" ]; then
  if [ ! -f "$machine_cache/pugixml/src/pugixml.cpp" ]; then
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
      cat > /etc/apt/sources.list.d/debian-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
      apt_updated=0
    fi
    # The lists may already hold the source package: then no update is needed.
    apt-cache showsrc pugixml 2>/dev/null | grep -q '^Package: pugixml' || apt_update
    mkdir -p "$machine_cache"
    fetch=$(mktemp -d "$machine_cache/fetch.XXXXXX")
    (cd "$fetch" && apt_run apt-get source -qq pugixml)
    dir=$(find "$fetch" -maxdepth 1 -type d -name 'pugixml-*' | head -n 1)
    [ -n "$dir" ] && [ -f "$dir/src/pugixml.cpp" ] || { echo "bootstrap: pugixml source not found" >&2; exit 1; }
    rm -rf "$machine_cache/pugixml"
    mv "$dir" "$machine_cache/pugixml"
    rm -rf "$fetch"
  fi
  rm -rf "$cache/pugixml"
  mkdir -p "$cache"
  cp -a "$machine_cache/pugixml" "$cache/pugixml"
fi
