#!/bin/sh
# static_release_test.sh BUILD: the static release of a static tree, packed under umask 0077. The
# README names the glibc and the GCC whose libstdc++ the programs carry. The tarball holds one folder with exactly the programs, stripped, loading nothing and linked to
# their debug files, the man pages, README, licence and example frames, every folder and program
# 0755 and every other file 0644; the programs merge a copy of those frames, natively also alone
# in an empty root; their listing names the frame run's routines with their lines once the debug
# tarball is unpacked beside them, and reads Unknown before and with another program's debug file
# in its place. The RPM, from the project's spec, has no dependency, its files where Fedora and
# openSUSE keep them with the same modes, the licence marked as the licence, the README as it is,
# no Debian file, and names its source RPM; rpmlint finds no error and only the warnings
# DEVELOPERS.md explains, and it installs into a scratch root whose framelabels merges the frames.
set -eu
# Where the tools were cross-built: the emulator that runs them (words, as a shell splits them).
emulator=${FRAMELABELS_EMULATOR:-}
build=$1
sources=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-static-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$sources/tests/shell/modes.sh"
programs="framelabels framelabels-from"

(umask 0077 && cmake --build "$build" --target package_tarballs >/dev/null)
version=$(cmake -DBUILD="$build" -P "$sources/cmake/version.cmake")
case $(readelf -h "$build/framelabels" | sed -n 's/^ *Machine: *//p') in
  *X86-64*) arch=x86_64 ;;
  AArch64) arch=aarch64 ;;
  *) fail "a machine the release is not made for: $(readelf -h "$build/framelabels")" ;;
esac
name=framelabels-$version-linux-$arch
tarball=$build/$name.tar.gz
debug_tarball=$build/$name-debug.tar.gz

# The README names the C library and the C++ library's compiler that the programs carry: this
# tree's (libc6-dev, or the cross one for aarch64, and its compiler's version).
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
libc_package=libc6-dev
[ $arch = x86_64 ] || libc_package=libc6-dev-arm64-cross
glibc=$(dpkg-query -W -f='${Version}' "$libc_package" | sed 's/-.*//')
gcc=$("$compiler" -dumpfullversion | cut -d. -f1,2)
grep -q -F "glibc $glibc and the libstdc++ of GCC $gcc" "$sources/README.md" ||
  fail "the README does not say that the static programs carry glibc $glibc and the libstdc++ of GCC $gcc"

# One folder, nothing else in it; the debug tarball the same folder with the debug files only.
members=$(tar -tzf "$tarball" | sort)
expected=$(printf '%s\n' "$name/" "$name/LICENSE" "$name/README.md" "$name/examples/" \
  $(cd "$sources/examples/frames" && ls | sed "s|^|$name/examples/|") \
  "$name/framelabels" "$name/framelabels-from" "$name/framelabels-from.1" "$name/framelabels.1" | sort)
[ "$members" = "$expected" ] || fail "the tarball holds $members, not $expected"
debug_members=$(tar -tzf "$debug_tarball" | sort)
[ "$debug_members" = "$(printf '%s\n' "$name/" "$name/framelabels-from.debug" "$name/framelabels.debug")" ] ||
  fail "the debug tarball holds $debug_members"
for archive in "$tarball" "$debug_tarball"; do
  owners=$(tar -tvzf "$archive" | awk '{ print $2 }' | sort -u)
  [ "$owners" = 0/0 ] || fail "$(basename "$archive")'s members are owned by $owners, not root"
  tar -tvzf "$archive" | awk '{ print $1, $6 }' | check_modes "$(basename "$archive")" "$programs"
done

unpacked=$scratch/unpacked
mkdir "$unpacked"
tar -xzf "$tarball" -C "$unpacked"
folder=$unpacked/$name
for program in $programs; do
  tool=$folder/$program
  [ -x "$tool" ] || fail "$program is not executable"
  readelf -l "$tool" | grep -q INTERP && fail "$program asks for a dynamic linker"
  readelf -d "$tool" | grep -q NEEDED && fail "$program needs a shared library"
  readelf -S "$tool" | grep -q '\.debug_info' && fail "$program is not stripped"
  readelf -S "$tool" | grep -q '\.symtab' && fail "$program keeps its symbol table"
  link=$(readelf -p .gnu_debuglink "$tool" | sed -n 's/^ *\[ *0\] *//p')
  [ "$link" = "$program.debug" ] || fail "$program's debug link names '$link'"
done
for document in README.md LICENSE; do
  cmp "$folder/$document" "$sources/$document" || fail "the tarball's $document differs"
done
for page in framelabels.1 framelabels-from.1; do
  cmp "$folder/$page" "$sources/docs/$page" || fail "the tarball's $page differs"
done
diff -r "$folder/examples" "$sources/examples/frames" || fail "the tarball's example frames differ"

merged() {  # merged FOLDER: every example frame there merged, its label file gone
  for scene in "$sources"/examples/frames/FRAME????.pov; do
    frame=$(basename "$scene" .pov)
    [ ! -e "$1/${frame}_TXT.pov" ] || fail "the label file of $frame is left in $1"
    [ "$(wc -c <"$1/$frame.pov")" -gt "$(wc -c <"$scene")" ] || fail "nothing was appended to $frame"
  done
}
try=$scratch/try
mkdir "$try" && cp "$folder"/examples/* "$try"/
(cd "$try" && echo | $emulator "$folder/framelabels" >/dev/null) || fail "the unpacked tool did not merge"
merged "$try"

# Alone in an empty root: the program, a frames folder and nothing else, not even /dev or /proc.
# Under an emulator the emulator would have to be in that root, so the cross-built tool is checked
# by running it without the cross root instead (FRAMELABELS_EMULATOR names none).
if [ -z "$emulator" ]; then
  if [ "$(id -u)" = 0 ]; then
    empty=$scratch/empty
    mkdir -p "$empty/frames"
    cp "$folder/framelabels" "$empty/"
    cp "$sources"/examples/frames/* "$empty/frames/"
    out=$(echo | unshare --root="$empty" --wd=/frames /framelabels) || fail "the tool failed alone in an empty root"
    echo "$out" | grep -q "FRAME0003.pov" || fail "alone in an empty root the tool said: $out"
    merged "$empty/frames"
    # A report there: its listing has no program file to read the routines from.
    rm -f "$empty"/frames/*
    printf 'scene\r\n' >"$empty/frames/FRAME0001.pov"
    printf 'no marker\r\n' >"$empty/frames/FRAME0001_TXT.pov"
    status=0
    err=$(unshare --root="$empty" --wd=/frames /framelabels </dev/null 2>&1 >/dev/null) || status=$?
    [ $status = 24 ] || fail "alone in an empty root a failed search ended with $status: $err"
    echo "$err" | grep -q -F "framelabels: severe (24): end-of-file during read" ||
      fail "alone in an empty root the report reads: $err"
  elif [ "${CI:-}" = true ]; then
    fail "not root: no empty root to run the tool in"
  else
    echo "not root: the tool alone in an empty root is not checked"
  fi
fi

# The listing from the unpacked programs, before and after the debug tarball is unpacked over them:
# a second run over a processed folder (29, at the label file's opening) and standard input at
# its end after a failed marker search (24, read in LOCLABEL).
frames=$scratch/frames
mkdir "$frames"
report() {  # report PROGRAM [ARGUMENT]: the condition lines and the named rows of both reports
  for case in processed search; do
    rm -f "$frames"/*
    printf 'scene\r\n' >"$frames/FRAME0001.pov"
    [ $case = search ] && printf 'no marker\r\n' >"$frames/FRAME0001_TXT.pov"
    (cd "$frames" && $emulator "$folder/$1" ${2:-} </dev/null 2>&1 >/dev/null) || true
  done | grep -v -E '^(Image .*|.{17}  [0-9A-F]{8}  Unknown {10}     Unknown  Unknown)$' || true
}
line_of() { grep -n -F "$1" "$sources/frame_labels/frame_run.cpp" | head -n 1 | cut -d: -f1; }
open_line=$(line_of 'open_for_reading(kLabelUnit')
read_line=$(awk '/void LOCLABEL\(/ { inside = 1 } inside && /read_console_line\(\);/ { print NR; exit }' \
  "$sources/frame_labels/frame_run.cpp")
search_line=$(line_of 'LOCLABEL(labels, kMarker)')
condition_29="framelabels: severe (29): file not found, unit 11, file $frames/FRAME0001_TXT.pov"
condition_24="framelabels: severe (24): end-of-file during read, unit -4, file CONIN\$"
for program in $programs; do
  argument=
  [ $program = framelabels-from ] && argument=1
  unnamed=$(report $program $argument)
  [ "$unnamed" = "$condition_29
$condition_24" ] || fail "$program: without the debug tarball the listing names rows: $unnamed"
done
tar -xzf "$debug_tarball" -C "$unpacked"
for program in $programs; do
  argument=
  [ $program = framelabels-from ] && argument=1
  image=$(printf '%-19s' $program)
  named=$(report $program $argument | sed -E 's/^(.{19})[0-9A-F]{8}/\1PC/')
  for row in "frame_merge_run +$open_line" "LOCLABEL +$read_line" "frame_merge_run +$search_line"; do
    echo "$named" | grep -q -E "^${image}PC  $row  frame_run.cpp$" ||
      fail "$program: with the debug tarball the listing has no row '$row': $named"
  done
done

# A debug file that is not the program's (framelabels-from's in framelabels' place, as after
# unpacking another release's) is not used: the rows read Unknown, not another program's names.
cp "$folder/framelabels-from.debug" "$folder/framelabels.debug"
mismatched=$(report framelabels)
[ "$mismatched" = "$condition_29
$condition_24" ] || fail "framelabels' listing took names from another program's debug file: $mismatched"

# The RPM, packed as make package-static packs it: its name, its release, no dependency but rpm's
# own features, its files where they belong with their modes, the licence and the README as the
# licence and a document, nothing of the Debian package's.
(umask 0077 && sh "$sources/cmake/rpmbuild.sh" binary "$build" "$arch" "$scratch/rpms" \
  "framelabels developers <framelabels@users.noreply.invalid>" >"$scratch/rpmbuild.log" 2>&1) ||
  fail "rpmbuild: $(cat "$scratch/rpmbuild.log")"
rpm_file=$scratch/rpms/framelabels-$version-1.$arch.rpm
[ -f "$rpm_file" ] || fail "no $(basename "$rpm_file"): $(ls "$scratch/rpms")"
requires=$(rpm -qp --requires "$rpm_file" | grep -v '^rpmlib(' || true)
[ -z "$requires" ] || fail "the RPM requires $requires"
header=$(rpm -qp --qf '%{ARCH} %{RELEASE} %{SOURCERPM} %{LICENSE}' "$rpm_file")
[ "$header" = "$arch 1 framelabels-$version-1.src.rpm Apache-2.0" ] ||
  fail "the RPM's architecture, release, source RPM and licence are $header"
files=$(rpm -qpl "$rpm_file")
examples=$(cd "$sources/examples/frames" && ls | sed 's|^|/usr/share/doc/framelabels/examples/|')
expected_files=$(printf '%s\n' /usr/bin/framelabels /usr/bin/framelabels-from \
  /usr/share/doc/framelabels /usr/share/doc/framelabels/README.md \
  /usr/share/doc/framelabels/examples $examples /usr/share/licenses/framelabels \
  /usr/share/licenses/framelabels/LICENSE /usr/share/man/man1/framelabels-from.1.gz \
  /usr/share/man/man1/framelabels.1.gz | sort)
[ "$files" = "$expected_files" ] || fail "the RPM holds $files, not $expected_files"
[ "$(rpm -qLp "$rpm_file")" = /usr/share/licenses/framelabels/LICENSE ] ||
  fail "the RPM's licence files are: $(rpm -qLp "$rpm_file")"
rpm -qdp "$rpm_file" | grep -q -x /usr/share/doc/framelabels/README.md ||
  fail "the RPM's README is no document: $(rpm -qdp "$rpm_file")"
debian=$(echo "$files" | grep -E '/(copyright|changelog[^/]*)$|/common-licenses|\.md\.gz$' || true)
[ -z "$debian" ] || fail "the RPM holds the Debian package's $debian"
rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm_file" | check_modes "the RPM" "$programs"
rpm -qp --changelog "$rpm_file" | grep -q -F -- "- $version-1" || fail "the RPM's changelog has no $version-1"

# rpmlint: no error; each warning it keeps is one DEVELOPERS.md explains, by its tag.
if command -v rpmlint >/dev/null 2>&1; then
  rpmlint -c "$sources/cmake/rpmlint.toml" "$rpm_file" >"$scratch/rpmlint.txt" 2>&1 ||
    fail "rpmlint: $(cat "$scratch/rpmlint.txt")"
  grep -q ': E: ' "$scratch/rpmlint.txt" && fail "rpmlint: $(grep ': E: ' "$scratch/rpmlint.txt")"
  for tag in $(sed -n 's/^[^ ]*: W: \([^ ]*\).*/\1/p' "$scratch/rpmlint.txt" | sort -u); do
    grep -q -F "\`$tag\`" "$sources/DEVELOPERS.md" || fail "rpmlint's warning $tag is not explained in DEVELOPERS.md"
  done
elif [ "${CI:-}" = true ]; then
  fail "rpmlint is not installed"
else
  echo "rpmlint is not installed (Debian package rpmlint): not checked"
fi

# Installed into a scratch root with its own database, as a user installs it; another
# architecture's package only with rpm told to accept it.
rpm_root=$scratch/rpm-root
mkdir "$rpm_root"
ignore_arch=
[ -n "$emulator" ] && ignore_arch=--ignorearch
rpm --root "$rpm_root" --dbpath /var/lib/rpm --initdb
rpm --root "$rpm_root" --dbpath /var/lib/rpm -i $ignore_arch "$rpm_file" >"$scratch/rpm.log" 2>&1 ||
  fail "the RPM did not install: $(cat "$scratch/rpm.log")"
installed=$(cd "$rpm_root" && find usr ! -type d | sed 's|^|/|' | sort)
[ "$installed" = "$(echo "$expected_files" | while read -r f; do [ -d "$rpm_root$f" ] || echo "$f"; done)" ] ||
  fail "the RPM installed $installed"
cmp -s "$rpm_root/usr/share/doc/framelabels/README.md" "$sources/README.md" ||
  fail "the RPM's README differs"
cmp "$rpm_root/usr/share/licenses/framelabels/LICENSE" "$sources/LICENSE" || fail "the RPM's licence differs"
rpm_try=$scratch/rpm-try
mkdir "$rpm_try" && cp "$rpm_root"/usr/share/doc/framelabels/examples/* "$rpm_try"/
(cd "$rpm_try" && echo | $emulator "$rpm_root/usr/bin/framelabels" >/dev/null) ||
  fail "the installed RPM's framelabels did not merge"
merged "$rpm_try"
echo "static release checked: $name tarballs, the empty root, the listing, the RPM"
