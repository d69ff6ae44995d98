#!/bin/sh
# build_info_test.sh BUILD: the release's build-info file names the commit, this Debian release,
# and for every kind of tool a release is built with (the compilers of each tree, binutils,
# libc6-dev and libstdc++, clang, lld, mingw-w64, cmake, rpm, dpkg) a package with exactly the
# version dpkg-query reports, the compiler BUILD was configured with among them. Without those
# tools installed (make setup-all) it is skipped, except in CI.
set -eu
build=$(cd "$1" && pwd)
sources=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-build-info-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
version=$(cmake -DBUILD="$build" -P "$sources/cmake/version.cmake")

status=0
(cd "$sources" && sh cmake/build-info.sh "$version") >"$scratch/info" 2>"$scratch/errors" || status=$?
if [ $status != 0 ]; then
  if grep -q 'not installed' "$scratch/errors" && [ "${CI:-}" != true ]; then
    echo "not checked: $(cat "$scratch/errors")"
    exit 77
  fi
  fail "build-info.sh ended with $status: $(cat "$scratch/errors")"
fi

grep -q -x "Version: $version" "$scratch/info" || fail "no version $version: $(cat "$scratch/info")"
commit=$(git -C "$sources" rev-parse HEAD 2>/dev/null || echo none)
grep -q "^Commit: $commit" "$scratch/info" || fail "not the commit $commit: $(grep '^Commit' "$scratch/info")"
grep -q "^Build-Origin: .* $(cat /etc/debian_version) " "$scratch/info" ||
  fail "not Debian $(cat /etc/debian_version): $(grep '^Build-Origin' "$scratch/info")"

sed -n 's/^ \([^ ]*\) (= \(.*\)),*$/\1 \2/p' "$scratch/info" >"$scratch/listed"
[ -s "$scratch/listed" ] || fail "no package listed: $(cat "$scratch/info")"
while read -r package listed_version; do
  installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || fail "$package is not installed"
  [ "$installed" = "$listed_version" ] || fail "$package is listed as $listed_version, dpkg-query says $installed"
done <"$scratch/listed"
for kind in '^g\+\+-[0-9]+$' '^g\+\+-[0-9]+-aarch64-linux-gnu$' '^binutils$' \
  '^binutils-aarch64-linux-gnu$' '^libc6-dev(:|$)' '^libc6-dev-arm64-cross$' \
  '^libstdc\+\+-[0-9]+-dev(:|$)' '^libstdc\+\+-[0-9]+-dev-arm64-cross$' '^clang-[0-9]+$' \
  '^lld-[0-9]+$' '^g\+\+-mingw-w64-x86-64' '^mingw-w64-x86-64-dev$' '^cmake$' '^rpm$' '^dpkg$'; do
  cut -d' ' -f1 "$scratch/listed" | grep -q -E "$kind" || fail "no package of the kind $kind is listed"
done
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
owner=$(dpkg-query -S "$(realpath "$compiler")" | sed 's/: .*//')
grep -q "^$owner " "$scratch/listed" || fail "the compiler of $build ($owner) is not listed"
echo "build-info checked: $(wc -l <"$scratch/listed") packages, each at the version installed"
