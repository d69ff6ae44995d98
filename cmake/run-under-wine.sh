#!/bin/sh
# Runs a Windows program under wine quietly, in the prefix of the current TMPDIR's wineserver. As
# root without the capabilities that pass over permission bits, so that the read-only attribute
# (a file's mode for wine) applies as on Windows.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/framelabels-wine}"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  exec setpriv --bounding-set -dac_override,-dac_read_search,-fowner /usr/lib/wine/wine64 "$@"
fi
exec /usr/lib/wine/wine64 "$@"
