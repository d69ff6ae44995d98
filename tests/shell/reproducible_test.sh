#!/bin/sh
# reproducible_test.sh: the same commit gives the same release artifacts, byte for byte, whatever
# the checkout's directory, the time of the build and JOBS. Builds them all (make release: every
# one in build/release with its SHA256SUMS) in this checkout, reusing what its earlier builds left,
# as in CI, and again, later and with JOBS=1, in a clone of the last commit in a directory of
# another name and depth, and compares every file of the release folder, the folder's SHA256SUMS
# and the exes and PDBs in the zip; where they differ, diffoscope (when installed) shows how. A
# checkout with uncommitted changes is compared as two clones. The stack listing must still name
# its routines from the packaged debug files and the PDB: the end-to-end tests check that on the
# builds themselves.
set -eu
repo=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-repro-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
package() {  # package DIRECTORY JOBS: every artifact, in build/release with its SHA256SUMS
  (cd "$1" && make -s release JOBS="$2" CMAKE_FLAGS=-DBUILD_TESTING=OFF \
     >"$scratch/$(basename "$1").log" 2>&1) ||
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
# Every file of the release folder, its checksums, and the exes and PDBs inside the zip.
artifacts="build/release/SHA256SUMS $(sed 's|^[0-9a-f]*  |build/release/|' "$first_tree/build/release/SHA256SUMS")
build-windows/framelabels.exe build-windows/framelabels.pdb
build-windows/framelabels-from.exe build-windows/framelabels-from.pdb"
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
