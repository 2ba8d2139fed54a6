#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (as root) and fetches
# pugixml's source package into .cache/. Safe to run again: it does nothing when all is present.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cache="$top/.cache"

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

apt_updated=0
apt_update() { [ "$apt_updated" = 1 ] || { apt-get update -qq; apt_updated=1; }; }

if [ ${#need[@]} -gt 0 ]; then
  echo "bootstrap: installing ${need[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# pugixml comes from Debian's source package, unpacked into the cache.
if [ ! -f "$cache/pugixml/src/pugixml.cpp" ]; then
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
  apt_update
  rm -rf "$cache/src" "$cache/pugixml"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq pugixml >/dev/null 2>&1)
  dir=$(find "$cache/src" -maxdepth 1 -type d -name 'pugixml-*' | head -n 1)
  [ -n "$dir" ] && [ -f "$dir/src/pugixml.cpp" ] || { echo "bootstrap: pugixml source not found" >&2; exit 1; }
  mv "$dir" "$cache/pugixml"
  rm -rf "$cache/src"
fi
