#!/bin/sh
# build-info.sh VERSION: prints what a release was built from and with, for the release's
# framelabels-VERSION.buildinfo: the commit, the Debian release, and every Debian package that
# holds a program, a library or a header the release's builds use (the compilers and their
# libraries for each tree, the linkers and binutils, libc6-dev and libstdc++, clang, lld and
# mingw-w64 for Windows, cmake, rpm, dpkg and the archivers) with its exact version, as dpkg-query
# reports it. The same bytes come back only with the same versions: apt-get install with the
# versions listed gets them. Each package is found from the file the build takes, so the list
# follows the toolchain. Stops with status 1, naming it, where one of those files is missing.
set -eu
version=$1
missing=
files=
take() {  # take FILE...: the files, and where each is a link, what it points to
  for file; do
    case $file in
      /*) ;;
      *) file=$(command -v "$file" 2>/dev/null) || { missing="$missing $1"; continue; } ;;
    esac
    [ -e "$file" ] || { missing="$missing $file"; continue; }
    files="$files
$file
$(realpath "$file")"
  done
}
compiler() {  # compiler GCC G++: the compiler's programs, its libraries and the C library
  take "$1" "$2"
  for program in cc1plus lto1 lto-wrapper collect2 ld as strip objcopy readelf; do
    take "$("$2" -print-prog-name=$program)"
  done
  for library in libstdc++.a libbacktrace.a libgcc.a libc.a crt1.o; do
    take "$("$2" -print-file-name=$library)"
  done
}
compiler gcc g++
compiler aarch64-linux-gnu-gcc aarch64-linux-gnu-g++
# Windows: clang and lld with mingw-w64's headers, libraries and resource compiler.
take clang clang++ ld.lld x86_64-w64-mingw32-windres
take /usr/x86_64-w64-mingw32/lib/libkernel32.a /usr/x86_64-w64-mingw32/include/windows.h
mingw_gcc=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix 2>/dev/null | head -n 1)
take "${mingw_gcc:-/usr/lib/gcc/x86_64-w64-mingw32/posix}/libstdc++.a"
# The packers.
take cmake cpack rpmbuild rpm dpkg dpkg-deb dpkg-shlibdeps tar gzip xz zip git sha256sum
if [ -n "$missing" ]; then
  echo "build-info.sh: not installed:$missing (make setup-all installs what a release needs)" >&2
  exit 1
fi

# The packages that hold the files, asked of dpkg in one go (each question reads its whole list of
# files); with /usr merged, dpkg knows /bin/tar, not /usr/bin/tar: what it knows by no package is
# asked again without /usr.
list=$(echo "$files" | sed '/^$/d' | LC_ALL=C sort -u)
# shellcheck disable=SC2086
owners=$(dpkg-query -S $list 2>/dev/null | grep -v '^diversion by' || true)
known=$(echo "$owners" | sed -n 's/^[^:]*: //p')
unknown=$(echo "$list" | while read -r file; do
    case $file in /usr/*) echo "$known" | grep -q -x -F "$file" || echo "${file#/usr}" ;; esac
  done)
if [ -n "$unknown" ]; then
  # shellcheck disable=SC2086
  owners="$owners
$(dpkg-query -S $unknown 2>/dev/null | grep -v '^diversion by' || true)"
fi
packages=$(echo "$owners" | sed -n 's/: .*//p' | sed 's/, /\n/g' | LC_ALL=C sort -u)
[ -n "$packages" ] || { echo "build-info.sh: dpkg-query knows none of the toolchain's files" >&2; exit 1; }

commit=$(git rev-parse HEAD 2>/dev/null || echo none)
if [ "$commit" != none ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  commit="$commit, with uncommitted changes"
fi
. /etc/os-release
echo "Format: 1.0"
echo "Source: framelabels"
echo "Version: $version"
echo "Commit: $commit"
echo "Build-Origin: ${NAME:-Debian} $(cat /etc/debian_version 2>/dev/null || echo "${VERSION_ID:-}") (${VERSION_CODENAME:-})"
echo "Build-Architecture: $(dpkg --print-architecture)"
echo "Source-Date-Epoch: ${SOURCE_DATE_EPOCH:-}"
echo "Installed-Build-Depends:"
# shellcheck disable=SC2086
dpkg-query -W -f='${binary:Package} (= ${Version})\n' $packages | LC_ALL=C sort -u | sed 's/^/ /;$!s/$/,/'
