#!/bin/sh
# Runs a Windows program under wine quietly, in the prefix of the current TMPDIR's wineserver; with
# --server first, the wineserver itself with the options that follow. As root without the
# capabilities that pass over permission bits, so that the read-only attribute (a file's mode for
# wine) applies as on Windows: the wineserver opens the files, so it must lack them too.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/framelabels-wine}"
program=/usr/lib/wine/wine64
if [ "$1" = --server ]; then
  program=/usr/lib/wine/wineserver
  shift
fi
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  exec setpriv --bounding-set -dac_override,-dac_read_search,-fowner "$program" "$@"
fi
exec "$program" "$@"
