#!/usr/bin/env bash
# Makes (once) the Wine prefix that the tests and the demo run in, inside the build tree.
# Usage: wine-prefix.sh PREFIX_DIR
# HOME points into the build tree before wineboot, and the user folders that Wine links to
# HOME are replaced by real folders, so nothing a program deletes there can reach a real home.
set -euo pipefail
prefix=$(realpath -m "$1")
root=$(dirname "$prefix")
mkdir -p "$root"
exec 9>"$root/.prefix.lock"
flock 9

# Wine's own fonts (Marlett draws the caption buttons, Tahoma is "MS Shell Dlg"): Debian's
# Wine 8 never opens anything below its data folder's fonts/ (/usr/share/wine/fonts, from
# fonts-wine), so captions showed the letters "0 1 r" and dialogs a substitute face; it does
# load every font in the prefix's own Fonts folder. New processes see fonts copied later.
copy_wine_fonts() {
  local fonts="$prefix/drive_c/windows/Fonts" font
  [ -d "$fonts" ] || return 0
  for font in /usr/share/wine/fonts/{marlett,tahoma,tahomabd}.ttf; do
    [ -f "$font" ] || continue
    cmp -s "$font" "$fonts/$(basename "$font")" || cp "$font" "$fonts/"
  done
}
if [ -f "$prefix/.ready" ]; then copy_wine_fonts; exit 0; fi

export HOME="$root/home"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
rm -rf "$prefix"
wineboot -i >/dev/null 2>&1 || true
wineserver -w || true

copy_wine_fonts

# Every link in the user profiles (Desktop, Documents, Templates, ...) leads to HOME:
# make each a real, empty folder of the prefix.
find "$prefix/drive_c/users" -type l -print0 | while IFS= read -r -d '' link; do
  rm -f "$link"; mkdir -p "$link"
done
if find "$prefix/drive_c/users" -type l | grep -q .; then
  echo "wine-prefix: links remain in $prefix/drive_c/users" >&2; exit 1
fi
# Without a window manager (Xvfb), Wine waits about 2 s whenever a managed window with a
# caption is hidden; unmanaged windows close at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w || true
touch "$prefix/.ready"
