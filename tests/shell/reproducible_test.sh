#!/bin/sh
# reproducible_test.sh: the same commit gives the same release artifacts, byte for byte, whatever
# the checkout's directory, the time of the build, JOBS, the umask and the user who builds. Builds
# them all (make release: every one in build/release with its build-info file and SHA256SUMS) in
# this checkout under umask 0022, reusing what its earlier builds left, as in CI, and again,
# later, with JOBS=1 (each tree built alone, as many trees side by side as there are cores), under
# umask 0077 and (as root) as the user nobody, in a clone of the last commit in a directory of
# another name and depth, and compares every file of the release folder, the folder's SHA256SUMS
# and the exes and PDBs in the zip; where they differ, diffoscope (when installed) shows how. Both
# builds skip make release's tests (RELEASE_TESTS=no), which CI runs in its own stages. A checkout
# with uncommitted changes is compared as two clones. The stack listing must still name its
# routines from the packaged debug files and the PDB: the end-to-end tests check that on the
# builds themselves. At the end it says which Debian packages, at which versions, give these bytes
# (the build-info file's list), for a rebuild elsewhere.
set -eu
repo=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-repro-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# package DIRECTORY JOBS TREES UMASK [COMMAND...]: every artifact, in build/release with its
# SHA256SUMS, built with that umask (and through COMMAND, which runs it as another user): the
# release, arm64, Windows and static trees first, TREES of them at a time and each with JOBS, then
# make release, which finds them built and packs them.
package() {
  directory=$1 jobs=$2 trees=$3 mask=$4
  shift 4
  (cd "$directory" && umask "$mask" && {
    "$@" make -s -j "$trees" static build arm64 windows JOBS="$jobs" CMAKE_FLAGS=-DBUILD_TESTING=OFF &&
    "$@" make -s release JOBS="$jobs" RELEASE_TESTS=no CMAKE_FLAGS=-DBUILD_TESTING=OFF
  } >"$scratch/$(basename "$directory").log" 2>&1) ||
    { tail -30 "$scratch/$(basename "$directory").log"; exit 1; }
}
echo "both builds skip make release's tests (RELEASE_TESTS=no): CI's other stages run them"
if [ -z "$(git -C "$repo" status --porcelain)" ]; then
  first_tree=$repo
  package "$repo" "$(nproc)" 1 0022
else
  echo "uncommitted changes: comparing two clones of the last commit"
  first_tree=$scratch/a
  git clone -q --no-hardlinks "$repo" "$first_tree"
  package "$first_tree" "$(nproc)" 1 0022
fi
# Every file of the release folder, its checksums, and the exes and PDBs inside the zip.
artifacts="build/release/SHA256SUMS $(sed 's|^[0-9a-f]*  |build/release/|' "$first_tree/build/release/SHA256SUMS")
build-windows/framelabels.exe build-windows/framelabels.pdb
build-windows/framelabels-from.exe build-windows/framelabels-from.pdb"
sleep 2  # another second on every clock
second=$scratch/second/checkout/of/framelabels
git clone -q --no-hardlinks "$repo" "$second"
# As root, the second build is the user nobody's, with a home and a scratch folder of its own;
# elsewhere the same user's.
as_nobody="setpriv --reuid=$(id -u nobody 2>/dev/null) --regid=$(id -g nobody 2>/dev/null) --clear-groups"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1 &&
  mkdir "$scratch/second/home" "$scratch/second/tmp" && chown -R nobody "$scratch/second" &&
  chmod 0755 "$scratch" && $as_nobody test -w "$second"; then
  echo "second build: umask 0077, JOBS=1 ($(nproc) trees at a time), as the user nobody"
  package "$second" 1 "$(nproc)" 0077 $as_nobody env HOME="$scratch/second/home" TMPDIR="$scratch/second/tmp"
else
  echo "second build: umask 0077, JOBS=1 ($(nproc) trees at a time), as $(id -un) (only root builds as another user, where nobody can reach $second)"
  package "$second" 1 "$(nproc)" 0077
fi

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
# What a rebuild elsewhere needs for these bytes: the Debian packages at the versions it used.
buildinfo=$(ls "$first_tree"/build/release/*.buildinfo)
echo "these bytes come from $(sed -n 's/^Build-Origin: //p' "$buildinfo") with:" \
  "apt-get install $(sed -n 's/^ \([^ ]*\) (= \(.*\)),*$/\1=\2/p' "$buildinfo" | tr '\n' ' ')"
[ $status = 0 ] || echo "a rebuild elsewhere gives other bytes with other versions of those packages; compare its build-info file with $buildinfo"
exit $status
