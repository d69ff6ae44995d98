#!/bin/sh
# test-windows.sh BUILD WINDOWS_BUILD JOBS LONG: builds the Windows tree WINDOWS_BUILD and runs its
# unit tests under wine (ctest) and the release tree's windows_end_to_end_tests on its exes. Two
# wine prefixes in a scratch folder, each with a wineserver of its own, are made and started once,
# while the exes build: wine's start in a new prefix takes seconds, and the server, with the
# services that its first program starts, outlives that program by seconds, holding its standard
# handles; started here with a first program that has none, and kept, they let every run end when
# it does. On the first, the end-to-end tests matching the gtest filter LONG start as soon as the
# exes are built, ahead on the processors: the longest, the run of frames 1 to 9999, takes about a
# minute. Beside them, niced, the rest of the tree (the unit tests, the zip)
# builds and the unit tests run, JOBS-1 at a time. The other end-to-end tests follow alone, as
# they always ran: beside other runs, wine has failed some of them ("wine client error").
# The long tests' folders are on a tmpfs of their own where one can be mounted (as root): under
# wine each lookup of a name that is not there reads the whole folder, and tmpfs reads the 20,000
# names of the 9999-frame run's folder in less than half of ext4's time (that run 52 s against
# 117 s). Their wine prefix (700 MB) stays on the disk. Where JOBS is 1, all of it runs one after
# the other. Each program's output is shown as it ends.
# The servers are stopped and the folders removed at the end.
set -u
cd "$(dirname "$0")/.."
build=$1 windows_build=$2 jobs=$3 long=$4
wine=$PWD/cmake/run-under-wine.sh
e2e=$build/tests/windows_end_to_end_tests
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-wine-XXXXXX")
unset WINEPREFIX  # each lane's own, in its TMPDIR (cmake/run-under-wine.sh)
lanes="long rest"
stop() {
  for lane in $lanes; do TMPDIR=$scratch/$lane sh "$wine" --server -k 2>/dev/null; done
  umount -l "$scratch/long-folders" 2>/dev/null
  rm -rf "$scratch"
}
trap stop EXIT
mkdir "$scratch/logs" "$scratch/long-folders"
long_folders=$scratch/long
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=256m tmpfs "$scratch/long-folders" 2>/dev/null; then
  long_folders=$scratch/long-folders
fi
boots=
for lane in $lanes; do
  mkdir -p "$scratch/$lane/framelabels-wine"
  niceness=0
  [ "$lane" = rest ] && niceness=10
  TMPDIR=$scratch/$lane nice -n "$niceness" sh "$wine" --server -p </dev/null >/dev/null 2>&1 ||
    { echo "test-windows.sh: the wineserver did not start"; exit 1; }
  TMPDIR=$scratch/$lane sh "$wine" wineboot </dev/null >/dev/null 2>&1 &
  boots="$boots $!"
done
cmake --build "$windows_build" -j "$jobs" --target framelabels framelabels-from \
  framelabels_test_helper || exit 1
for boot in $boots; do
  wait "$boot" || { echo "test-windows.sh: wine did not start in $scratch"; exit 1; }
done
export FRAMELABELS_WINESERVER_KEPT=1 FRAMELABELS_WINDOWS_BUILD="$windows_build"

status=0
# The rest of the tree and the unit tests, behind the long tests on the processors.
rest() { TMPDIR=$scratch/rest nice -n 10 "$@"; }
long_lane() { WINEPREFIX=$scratch/long/framelabels-wine TMPDIR=$long_folders "$@"; }
others=$((jobs > 1 ? jobs - 1 : 1))
if [ "$jobs" -gt 1 ]; then
  long_lane "$e2e" --gtest_filter="$long" >"$scratch/logs/long" 2>&1 &
  long_pid=$!
fi
if rest cmake --build "$windows_build" -j "$others" --target all package_zip; then
  rest ctest --test-dir "$windows_build" --output-on-failure -j "$others" || status=1
else
  status=1
fi
if [ "$jobs" -gt 1 ]; then
  wait "$long_pid" || status=1
  cat "$scratch/logs/long"
else
  long_lane "$e2e" --gtest_filter="$long" || status=1
fi
TMPDIR=$scratch/rest "$e2e" --gtest_filter="-$long" || status=1
exit "$status"
