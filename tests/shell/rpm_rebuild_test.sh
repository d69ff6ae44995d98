#!/bin/sh
# rpm_rebuild_test.sh BUILD: the source RPM, made under umask 0077 from the source tarball of the
# sources as they are, holds exactly that tarball and the project's spec, rpmlint finds no error
# in it and only the warnings DEVELOPERS.md explains, and rpmbuild --rebuild builds from it an
# RPM with the same files, modes, flags and bytes as the RPM of the static tree BUILD (x86_64,
# built from the same sources). rpmbuild is told to take its build dependencies as there: on
# Debian, rpm's own database knows none of the system's packages.
set -eu
build=$(cd "$1" && pwd)
sources=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-rebuild-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
packager="framelabels developers <framelabels@users.noreply.invalid>"
version=$(cmake -DBUILD="$build" -P "$sources/cmake/version.cmake")
arch=$(uname -m)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$sources" log -1 --format=%ct 2>/dev/null ||
  stat -c %Y "$sources/CMakeLists.txt")}
export SOURCE_DATE_EPOCH

tarball=$(cd "$sources" && FROM_WORK_TREE=1 sh cmake/source-tarball.sh pack "$scratch" "$version")
(umask 0077 && sh "$sources/cmake/rpmbuild.sh" source "$tarball" "$scratch/srpm" "$packager") ||
  fail "the source RPM was not made"
srpm=$scratch/srpm/framelabels-$version-1.src.rpm
[ -f "$srpm" ] || fail "no $(basename "$srpm"): $(ls "$scratch/srpm")"
members=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$srpm")
[ "$members" = "-rw-r--r-- framelabels-$version.tar.gz
-rw-r--r-- framelabels.spec" ] || fail "the source RPM holds $members"
mkdir "$scratch/unpacked" &&
  (cd "$scratch/unpacked" && rpm2cpio "$srpm" | cpio -id --quiet) || fail "the source RPM does not unpack"
cmp "$scratch/unpacked/framelabels.spec" "$sources/cmake/framelabels.spec" || fail "the source RPM's spec differs"
cmp "$scratch/unpacked/framelabels-$version.tar.gz" "$tarball" || fail "the source RPM's tarball differs"

if command -v rpmlint >/dev/null 2>&1; then
  rpmlint -c "$sources/cmake/rpmlint.toml" "$srpm" >"$scratch/rpmlint.txt" 2>&1 ||
    fail "rpmlint: $(cat "$scratch/rpmlint.txt")"
  ! grep -q ': E: ' "$scratch/rpmlint.txt" || fail "rpmlint: $(grep ': E: ' "$scratch/rpmlint.txt")"
  for tag in $(sed -n 's/^[^ ]*: W: \([^ ]*\).*/\1/p' "$scratch/rpmlint.txt" | sort -u); do
    grep -q -F "\`$tag\`" "$sources/DEVELOPERS.md" ||
      fail "rpmlint's warning $tag on the source RPM is not explained in DEVELOPERS.md"
  done
elif [ "${CI:-}" = true ]; then
  fail "rpmlint is not installed"
fi

mkdir "$scratch/top"
rpmbuild --rebuild --nodeps --quiet --define "_topdir $scratch/top" --define "_smp_mflags -j4" \
  "$srpm" >"$scratch/rebuild.log" 2>&1 || fail "rpmbuild --rebuild: $(tail -30 "$scratch/rebuild.log")"
rebuilt=$scratch/top/RPMS/$arch/framelabels-$version-1.$arch.rpm
[ -f "$rebuilt" ] || fail "the rebuild made no $(basename "$rebuilt"): $(find "$scratch/top/RPMS")"
sh "$sources/cmake/rpmbuild.sh" binary "$build" "$arch" "$scratch/tree" "$packager"
packed=$scratch/tree/framelabels-$version-1.$arch.rpm

listing() { rpm -qp --qf '[%{FILEMODES:perms} %{FILEFLAGS:fflags} %{FILENAMES}\n]' "$1"; }
[ "$(listing "$rebuilt")" = "$(listing "$packed")" ] ||
  fail "the rebuilt RPM's files differ from the static tree's: $(listing "$rebuilt")"
for rpm_file in "$rebuilt" "$packed"; do
  mkdir "$rpm_file.files" && (cd "$rpm_file.files" && rpm2cpio "$rpm_file" | cpio -id --quiet)
done
diff -r "$rebuilt.files" "$packed.files" >&2 || fail "the rebuilt RPM's files hold other bytes"
echo "source RPM checked: its tarball and spec, rpmlint, rebuilt into the static tree's RPM"
