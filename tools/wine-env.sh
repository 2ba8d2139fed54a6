# Sourced by the scripts that run Windows programs: the build tree's prefix and a home inside it.
# WINE_ROOT may be set by the caller; it defaults to build/wine beside this repository's tools.
_tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINE_ROOT=${WINE_ROOT:-$(cd "$_tools_dir/.." && pwd)/build/wine}
export WINEPREFIX="$WINE_ROOT/prefix"
export HOME="$WINE_ROOT/home"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$_tools_dir/wine-prefix.sh" "$WINEPREFIX"
