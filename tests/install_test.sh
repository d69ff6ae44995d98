#!/bin/sh
# Installs into a scratch DESTDIR and checks the tool and its man page, which must render
# without warnings.
set -eu
# Where the tool was cross-built: the emulator that runs it (words, as a shell splits them).
emulator=${FRAMELABELS_EMULATOR:-}
build=$1
stage=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /opt/fl >/dev/null
test -x "$stage/opt/fl/bin/framelabels"
test -f "$stage/opt/fl/share/man/man1/framelabels.1.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$stage/opt/fl/share/man/man1/framelabels.1.gz" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man page warnings: $warnings"
  exit 1
fi
MANWIDTH=80 man -l "$stage/opt/fl/share/man/man1/framelabels.1.gz" 2>/dev/null | grep -q "EXIT STATUS"
# The installed tool runs.
mkdir "$stage/frames"
out=$(cd "$stage/frames" && echo | $emulator "$stage/opt/fl/bin/framelabels")
case $out in
  *"Finished! Press ENTER to exit"*) ;;
  *) echo "installed tool did not finish: $out"; exit 1 ;;
esac
echo "installed and man page rendered"
