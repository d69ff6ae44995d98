#!/bin/sh
# Builds the Debian packages under umask 0077, has lintian check them where it is installed, and
# installs them into a scratch root: every folder in them is 0755 and every file 0644 or, for
# the programs, 0755; the tool and framelabels-from there are stripped; make install installs the
# same programs, man pages, examples and debug files, with the README and the licence as they
# are in place of the Debian documents, and with STRIP= the programs as built and no debug files;
# and a real report of each names the frame run's routines with their source lines when the debug
# package's file is where the system looks for it, and reads Unknown when it is not.
set -eu
# Where the tool was cross-built: the emulator that runs it (words, as a shell splits them).
emulator=${FRAMELABELS_EMULATOR:-}
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/modes.sh"
programs="framelabels framelabels-from"

# Built as by a user whose files nobody else may read: the packages' modes must not follow.
(umask 0077 && cd "$build" && cpack -G DEB -B "$scratch/debs" >/dev/null)
tool_deb=$(ls "$scratch"/debs/framelabels_*.deb)
debug_deb=$(ls "$scratch"/debs/framelabels-dbg_*.deb)
for deb in "$tool_deb" "$debug_deb"; do
  dpkg-deb -c "$deb" | awk '{ print $1, $6 }' | check_modes "$(basename "$deb")" "$programs"
done

# lintian runs while the rest is checked, and is heard before the end.
lintian_pid=
if command -v lintian >/dev/null 2>&1; then
  lintian "$tool_deb" "$debug_deb" >"$scratch/lintian.txt" 2>&1 &
  lintian_pid=$!
elif [ "${CI:-}" = true ]; then
  fail "lintian is not installed"
else
  echo "lintian is not installed (Debian package lintian): not checked"
fi
lintian_heard() {
  [ -n "$lintian_pid" ] || return 0
  wait "$lintian_pid" || true
  # Errors and warnings fail; informational tags are listed in DEVELOPERS.md.
  complaints=$(grep -E '^[EW]: ' "$scratch/lintian.txt" || true)
  [ -z "$complaints" ] || fail "lintian: $complaints"
}

root=$scratch/root
dpkg-deb -x "$tool_deb" "$root"
dpkg-deb -x "$debug_deb" "$root"
expected_debug_files=
for program in $programs; do
  tool=$root/usr/bin/$program
  readelf -S "$tool" | grep -q '\.debug_info' && fail "the installed $program is not stripped"
  readelf -S "$tool" | grep -q '\.symtab' && fail "the installed $program keeps its symbol table"
  id=$(readelf --notes "$tool" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  expected_debug_files="$expected_debug_files
usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
done
debug_files=$(cd "$root" && ls usr/lib/debug/.build-id/*/*.debug | sort)
[ "$(echo "$expected_debug_files" | sed '/^$/d' | sort)" = "$debug_files" ] ||
  fail "the debug files $debug_files are not those named by the build IDs: $expected_debug_files"
test -f "$root/usr/share/man/man1/framelabels-from.1.gz" || fail "no man page of framelabels-from"

installs_checked() {
  wait "$installs_pid" || fail "make install failed: $(cat "$scratch/installs.txt")"
  # make install puts the same files in the same places, but for the documents: Debian's in the
  # packages (the copyright file, the changelog, the README compressed), the README and the licence
  # as they are from make install. Its folders too are 0755 under umask 0077.
  debian_documents="./usr/share/doc/framelabels-dbg/changelog.gz
./usr/share/doc/framelabels-dbg/copyright
./usr/share/doc/framelabels/README.md.gz
./usr/share/doc/framelabels/changelog.gz
./usr/share/doc/framelabels/copyright"
  plain_documents="./usr/share/doc/framelabels/README.md
./usr/share/licenses/framelabels/LICENSE"
  for document in $debian_documents; do
    [ -f "$root/$document" ] || fail "the packages have no $document"
    [ ! -e "$scratch/installed/$document" ] || fail "make install installs Debian's $document"
  done
  for document in $plain_documents; do
    [ -f "$scratch/installed/$document" ] || fail "make install installs no $document"
  done
  (cd "$root" && find . ! -type d | sort) | grep -v -x -F "$debian_documents" >"$scratch/packaged.txt"
  (cd "$scratch/installed" && find . ! -type d | sort) | grep -v -x -F "$plain_documents" \
    >"$scratch/installed.txt"
  diff "$scratch/packaged.txt" "$scratch/installed.txt" || fail "make install and the packages differ"
  for program in $programs; do
    cmp "$root/usr/bin/$program" "$scratch/installed/usr/bin/$program" ||
      fail "make install installs another $program"
  done
  cmp "$scratch/installed/usr/share/doc/framelabels/README.md" "$sources/README.md" ||
    fail "make install's README differs"
  find "$scratch/installed/usr" -printf '%M %p\n' | check_modes "make install" "$programs"

  # make install STRIP= leaves the stripping to a packager's tools: the programs as built, no
  # debug files.
  for program in $programs; do
    cmp "$build/$program" "$scratch/unstripped/usr/bin/$program" ||
      fail "make install STRIP= installs $program other than as built"
  done
  [ ! -e "$scratch/unstripped/usr/lib/debug" ] || fail "make install STRIP= installs debug files"
}

# The two installs run while the packaged programs are tried below: those use only the packages'
# files, the installs only the build tree.
sources=$(dirname "$0")/../..
(
  (umask 0077 && make --no-print-directory -s -C "$sources" install BUILD="$(realpath "$build")" \
    PREFIX=/usr DESTDIR="$scratch/installed" JOBS=1 >/dev/null) &&
    make --no-print-directory -s -C "$sources" install BUILD="$(realpath "$build")" STRIP= \
      PREFIX=/usr DESTDIR="$scratch/unstripped" JOBS=1 >/dev/null
) >"$scratch/installs.txt" 2>&1 &
installs_pid=$!

# The README and the example frames where a package user looks for them, and the packaged tool
# merges a copy of those frames.
doc=$root/usr/share/doc/framelabels
gzip -dc "$doc/README.md.gz" | cmp -s - "$sources/README.md" || fail "the packaged README differs"
diff -r "$doc/examples" "$sources/examples/frames" || fail "the packaged example frames differ"
try=$scratch/try
mkdir "$try" && cp "$doc"/examples/* "$try"/
(cd "$try" && echo | $emulator "$root/usr/bin/framelabels" >/dev/null) ||
  fail "the packaged examples did not merge"
for scene in "$sources"/examples/frames/FRAME????.pov; do
  name=$(basename "$scene")
  [ ! -e "$try/${name%.pov}_TXT.pov" ] || fail "the label file of $name is left"
  [ "$(wc -c <"$try/$name")" -gt "$(wc -c <"$scene")" ] || fail "nothing was appended to $name"
done

# Reports of the installed programs (framelabels-from from frame 1): a second run over a processed
# directory (29), and standard input at its end after a failed marker search (24, read in
# LOCLABEL).
frames=$scratch/frames
mkdir "$frames"
report() {  # report LISTING_VISIBLE PROGRAM [ARGUMENT]: the condition lines and the named rows of both reports
  for case in processed search; do
    rm -f "$frames"/*
    printf 'scene\r\n' >"$frames/FRAME0001.pov"
    [ $case = search ] && printf 'no marker\r\n' >"$frames/FRAME0001_TXT.pov"
    if [ "$1" = yes ]; then
      # The debug package's files where the system keeps them, for this command alone.
      unshare --mount sh -c 'mount -t overlay overlay -o "lowerdir=$1/usr/lib:/usr/lib" /usr/lib &&
        cd "$2" && exec $4 "$3" $5 </dev/null' sh "$root" "$frames" "$root/usr/bin/$2" "$emulator" \
        "${3:-}" 2>&1 >/dev/null || true
    else
      (cd "$frames" && $emulator "$root/usr/bin/$2" ${3:-} </dev/null 2>&1 >/dev/null) || true
    fi | grep -v -E '^(Image .*|.{17}  [0-9A-F]{8}  Unknown {10}     Unknown  Unknown)$' || true
  done
}
if ! unshare --mount true 2>/dev/null; then
  [ "${CI:-}" = true ] && fail "no mount namespace for the debug file"
  echo "no mount namespace here (unshare): the listing with the debug file is not checked"
  installs_checked
  lintian_heard
  exit 0
fi
line_of() { grep -n -F "$1" "$(dirname "$0")/../../frame_labels/frame_run.cpp" | head -n 1 | cut -d: -f1; }
open_line=$(line_of 'open_for_reading(kLabelUnit')
# The console read inside LOCLABEL: the first one after its definition.
read_line=$(awk '/void LOCLABEL\(/ { inside = 1 } inside && /read_console_line\(\);/ { print NR; exit }' \
  "$(dirname "$0")/../../frame_labels/frame_run.cpp")
search_line=$(line_of 'LOCLABEL(labels, kMarker)')
condition_29="framelabels: severe (29): file not found, unit 11, file $frames/FRAME0001_TXT.pov"
condition_24="framelabels: severe (24): end-of-file during read, unit -4, file CONIN\$"
for program in $programs; do
  argument=
  [ $program = framelabels-from ] && argument=1
  # The image column, 17 wide, and the two blanks after it.
  image=$(printf '%-19s' $program)
  named=$(report yes $program $argument | sed -E 's/^(.{19})[0-9A-F]{8}/\1PC/')
  echo "$named" | grep -q -F "$condition_29" || fail "$program: no report of 29: $named"
  echo "$named" | grep -q -E "^${image}PC  frame_merge_run +$open_line  frame_run.cpp$" ||
    fail "$program: the listing with the debug file does not name frame_merge_run at line $open_line: $named"
  echo "$named" | grep -q -E "^${image}PC  LOCLABEL +$read_line  frame_run.cpp$" ||
    fail "$program: the listing with the debug file does not name LOCLABEL at line $read_line: $named"
  echo "$named" | grep -q -E "^${image}PC  frame_merge_run +$search_line  frame_run.cpp$" ||
    fail "$program: the listing does not name frame_merge_run at the search, line $search_line: $named"
  unnamed=$(report no $program $argument)
  [ "$unnamed" = "$condition_29
$condition_24" ] || fail "$program: without the debug file the listing names rows: $unnamed"
done
installs_checked
lintian_heard
echo "packages checked: lintian, stripped programs, same files as make install, listings by build ID"
