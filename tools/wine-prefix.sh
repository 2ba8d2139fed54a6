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
# Tahoma has no CJK characters: WenQuanYi Micro Hei (fonts-wqy-microhei) is copied beside it
# and linked to it, so that texts with CJK characters (demo/UnicodeSetupInfo.xml) show as
# themselves and not as boxes. Wine's own links for Tahoma name fonts that a prefix lacks.
cjk_font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
copy_wine_fonts() {
  local fonts="$prefix/drive_c/windows/Fonts" font
  [ -d "$fonts" ] || return 0
  for font in /usr/share/wine/fonts/{marlett,tahoma,tahomabd}.ttf "$cjk_font"; do
    [ -f "$font" ] || continue
    cmp -s "$font" "$fonts/$(basename "$font")" || cp "$font" "$fonts/"
  done
}
link_cjk_font() {   # once per prefix; a prefix made before the link gets it on its next use
  [ -f "$cjk_font" ] && [ ! -f "$prefix/.cjk-linked" ] || return 0
  local system_link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' face
  for face in Tahoma "Microsoft Sans Serif"; do
    WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add "$system_link" /v "$face" /t REG_MULTI_SZ \
      /d "$(basename "$cjk_font"),WenQuanYi Micro Hei" /f >/dev/null 2>&1 || return 0
  done
  # The registry reaches its files when the prefix's server ends (a copy of the prefix is made
  # from the files).
  WINEPREFIX="$prefix" timeout 60 wineserver -w || true
  touch "$prefix/.cjk-linked"
}
if [ -f "$prefix/.ready" ]; then
  copy_wine_fonts
  HOME="$root/home" link_cjk_font
  exit 0
fi

export HOME="$root/home"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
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
link_cjk_font
wineserver -w || true
touch "$prefix/.ready"
