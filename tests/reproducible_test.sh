#!/bin/sh
# reproducible_test.sh: the same commit gives the same release artifacts, byte for byte, whatever
# the checkout's directory, the time of the build and JOBS. Builds them in this checkout (reusing
# what its earlier builds left, as in CI) and again, later and with JOBS=1, in a clone of the last
# commit in a directory of another name and depth, and compares; where they differ, diffoscope
# (when installed) shows how. A checkout with uncommitted changes is compared as two clones. The stack listing must still name its routines from the
# packaged debug file and the PDB: the end-to-end tests check that on the builds themselves.
set -eu
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-repro-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
package() {  # package DIRECTORY JOBS
  (cd "$1" && make -s package package-windows dist JOBS="$2" CMAKE_FLAGS=-DBUILD_TESTING=OFF \
     ${FRAMELABELS_ARM64:+package-arm64} >"$scratch/$(basename "$1").log" 2>&1) ||
    { tail -30 "$scratch/$(basename "$1").log"; exit 1; }
}
if [ -z "$(git -C "$repo" status --porcelain)" ]; then
  first_tree=$repo
  package "$repo" "$(nproc)"
else
  echo "uncommitted changes: comparing two clones of the last commit"
  first_tree=$scratch/a
  git clone -q --no-hardlinks "$repo" "$first_tree"
  package "$first_tree" "$(nproc)"
fi
# The version as CMake configured it in the first build.
version=$(cmake -DBUILD="$first_tree/build" -P "$repo/cmake/version.cmake")
artifacts="build/framelabels_${version}_amd64.deb build/framelabels-dbg_${version}_amd64.deb
build/framelabels-${version}.tar.gz build-windows/framelabels.exe build-windows/framelabels.pdb
build-windows/framelabels-${version}-win64.zip"
if [ -n "${FRAMELABELS_ARM64:-}" ]; then
  artifacts="$artifacts build-arm64/framelabels_${version}_arm64.deb
build-arm64/framelabels-dbg_${version}_arm64.deb"
fi
sleep 2  # another second on every clock
git clone -q --no-hardlinks "$repo" "$scratch/second/checkout/of/framelabels"
package "$scratch/second/checkout/of/framelabels" 1

status=0
for artifact in $artifacts; do
  first=$first_tree/$artifact
  second=$scratch/second/checkout/of/framelabels/$artifact
  if cmp -s "$first" "$second"; then
    echo "same: $artifact ($(sha256sum "$first" | cut -c1-16))"
  else
    echo "DIFFERENT: $artifact"
    if command -v diffoscope >/dev/null 2>&1; then
      diffoscope --no-progress "$first" "$second" | head -60 || true
    fi
    status=1
  fi
done
exit $status
