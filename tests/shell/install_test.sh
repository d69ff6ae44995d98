#!/bin/sh
# Installs into a scratch DESTDIR under umask 0077 and checks the modes of what it made (folders
# and programs 0755, other files 0644), the tool, framelabels-from and their man pages, which must
# render without warnings.
set -eu
# Where the tool was cross-built: the emulator that runs it (words, as a shell splits them).
emulator=${FRAMELABELS_EMULATOR:-}
build=$1
stage=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/modes.sh"
(umask 0077 && DESTDIR=$stage cmake --install "$build" --prefix /opt/fl >/dev/null)
find "$stage/opt" -printf '%M %p\n' | check_modes "the installed files" "framelabels framelabels-from"
for program in framelabels framelabels-from; do
  test -x "$stage/opt/fl/bin/$program"
  page=$stage/opt/fl/share/man/man1/$program.1.gz
  test -f "$page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man page warnings in $program.1: $warnings"
    exit 1
  fi
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS"
done
# framelabels-from's sections in the order of man-pages(7).
sections=$(MANWIDTH=80 man -l "$stage/opt/fl/share/man/man1/framelabels-from.1.gz" 2>/dev/null |
  grep -E '^[A-Z][A-Z ]+$' | tr '\n' ,)
[ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,EXAMPLES,SEE ALSO," ] || {
  echo "framelabels-from.1 sections: $sections"; exit 1; }
# The installed tool runs.
mkdir "$stage/frames"
out=$(cd "$stage/frames" && echo | $emulator "$stage/opt/fl/bin/framelabels")
case $out in
  *"Finished! Press ENTER to exit"*) ;;
  *) echo "installed tool did not finish: $out"; exit 1 ;;
esac
out=$(cd "$stage/frames" && echo | $emulator "$stage/opt/fl/bin/framelabels-from" 3)
case $out in
  *"3 F FRAME0003.pov"*"Finished! Press ENTER to exit"*) ;;
  *) echo "installed framelabels-from did not finish at frame 3: $out"; exit 1 ;;
esac
echo "installed and man page rendered"
