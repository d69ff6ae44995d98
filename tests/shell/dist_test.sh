#!/bin/sh
# dist_test.sh: make dist and make release stop at once, saying why and with a non-zero status,
# where the sources are not a commit's: outside a git checkout, and in a clone with a tracked file
# changed; there FROM_WORK_TREE=1 packs the files as they are. The source tarball of a commit has
# NEWS at its top, its folders 0755 and its files 0755 or 0644 as git marks them, and the same
# bytes under umask 0077 as under 0022. Outside a git checkout of its own it is skipped.
set -eu
sources=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-dist-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
version=$(sed -n 's/^project(framelabels VERSION \([0-9.]*\).*/\1/p' "$sources/CMakeLists.txt")
name=framelabels-$version
if [ "$(git -C "$sources" rev-parse --show-toplevel 2>/dev/null)" != "$sources" ]; then
  echo "not a git checkout (an unpacked source tarball): nothing to clone, not checked"
  exit 77
fi

clone=$scratch/clone
git clone -q --no-hardlinks "$sources" "$clone"
export SOURCE_DATE_EPOCH="$(git -C "$clone" log -1 --format=%ct)"
copy=$scratch/copy
mkdir "$copy" && git -C "$clone" archive HEAD | tar -x -C "$copy"

# refused DIRECTORY TARGET REASON: make TARGET there fails, says REASON and how to go on, and
# leaves no build tree behind.
refused() {
  status=0
  make --no-print-directory -C "$1" "$2" BUILD="$1/build" >"$scratch/out" 2>&1 || status=$?
  [ $status != 0 ] || fail "make $2 in $1 succeeded: $(cat "$scratch/out")"
  grep -q -F "$3" "$scratch/out" || fail "make $2 in $1 did not say '$3': $(cat "$scratch/out")"
  grep -q -F "FROM_WORK_TREE=1" "$scratch/out" || fail "make $2 in $1 did not say how to go on"
  [ ! -e "$1/build" ] || fail "make $2 in $1 configured a build tree before it stopped"
}
for target in dist release; do
  refused "$copy" $target "is not a git checkout"
done
echo "// changed" >>"$clone/CMakeLists.txt"
for target in dist release; do
  refused "$clone" $target "uncommitted changes to tracked files"
done

# FROM_WORK_TREE=1: the files as they are, in git or not.
for tree in "$copy" "$clone"; do
  (cd "$tree" && FROM_WORK_TREE=1 sh cmake/source-tarball.sh check >/dev/null) ||
    fail "FROM_WORK_TREE=1 did not take the sources in $tree"
  mkdir "$tree.out"
  (cd "$tree" && FROM_WORK_TREE=1 sh cmake/source-tarball.sh pack "$tree.out" "$version" >/dev/null)
  tar -xzf "$tree.out/$name.tar.gz" -C "$tree.out"
  diff -r -x build "$tree.out/$name" "$tree" -x .git >&2 || fail "FROM_WORK_TREE=1 packed other files than $tree's"
done
git -C "$clone" checkout -q -- CMakeLists.txt

# The commit's tarball, under two umasks.
for mask in 0077 0022; do
  mkdir "$scratch/$mask"
  (umask $mask && cd "$clone" && sh cmake/source-tarball.sh check &&
    sh cmake/source-tarball.sh pack "$scratch/$mask" "$version" >/dev/null) ||
    fail "no source tarball of a clean clone under umask $mask"
done
cmp "$scratch/0077/$name.tar.gz" "$scratch/0022/$name.tar.gz" ||
  fail "the source tarball differs between umask 0077 and 0022"
tarball=$scratch/0077/$name.tar.gz
tar -tzf "$tarball" | grep -q -x "$name/NEWS" || fail "the source tarball has no NEWS at its top"
[ "$(ls -l "$tarball" | cut -c1-10)" = "-rw-r--r--" ] || fail "the source tarball is $(ls -l "$tarball")"
# Every member's mode: folders 0755, files as git marks them.
expected=$( (echo "drwxr-xr-x $name/"
  git -C "$clone" ls-files -s | awk -v name="$name" '{
      path = $4; mode = $1 == "100755" ? "-rwxr-xr-x" : $1 == "120000" ? "lrwxrwxrwx" : "-rw-r--r--"
      print mode " " name "/" path
      while (sub(/\/[^\/]*$/, "", path)) print "drwxr-xr-x " name "/" path "/"
    }') | LC_ALL=C sort -u)
echo "$expected" >"$scratch/expected"
tar -tvzf "$tarball" | awk '{ print $1, $6 }' | LC_ALL=C sort >"$scratch/actual"
diff "$scratch/expected" "$scratch/actual" >&2 || fail "the source tarball's modes are not git's"
echo "make dist checked: refused outside git and with changes, FROM_WORK_TREE=1, the tarball's modes and NEWS"
