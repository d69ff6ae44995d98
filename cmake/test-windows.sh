#!/bin/sh
# test-windows.sh BUILD WINDOWS_BUILD JOBS LONG: builds the Windows tree WINDOWS_BUILD and runs its
# unit tests under wine (ctest) and the release tree's windows_end_to_end_tests on its exes, JOBS
# programs at a time. All of them share one wine prefix in a scratch folder and one wineserver,
# made and started once, while the exes build: wine's start in a new prefix takes seconds, and
# the server, with the services that its first program starts, outlives that program by seconds,
# holding its standard handles; started here with a first program that has none, and kept, they
# let every run end when it does. The end-to-end tests matching the gtest filter LONG start as
# soon as the exes and the test helper are there; the rest of the tree (the unit tests, the zip)
# is built beside them, then the other tests run. Each program's output is shown as it ends. The
# server is stopped and the folder removed at the end.
set -u
cd "$(dirname "$0")/.."
build=$1 windows_build=$2 jobs=$3 long=$4
wine=$PWD/cmake/run-under-wine.sh
e2e=$build/tests/windows_end_to_end_tests
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-wine-XXXXXX")
export TMPDIR="$scratch"
trap 'sh "$wine" --server -k 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir "$scratch/logs" "${WINEPREFIX:-$scratch/framelabels-wine}" 2>/dev/null
sh "$wine" --server -p ||
  { echo "test-windows.sh: the wineserver did not start"; exit 1; }
sh "$wine" wineboot </dev/null >/dev/null 2>&1 &
boot=$!
cmake --build "$windows_build" -j "$jobs" --target framelabels framelabels-from \
  framelabels_test_helper || exit 1
wait "$boot" || { echo "test-windows.sh: wine did not start in $scratch"; exit 1; }
export FRAMELABELS_WINESERVER_KEPT=1 FRAMELABELS_WINDOWS_BUILD="$windows_build"

status=0
# shown NAME PID: waits for the program, then shows what it wrote.
shown() {
  wait "$2" || status=1
  echo "==== $1"
  cat "$scratch/logs/$1"
}
others=$((jobs > 1 ? jobs - 1 : 1))
if [ "$jobs" -gt 1 ]; then
  "$e2e" --gtest_filter="$long" >"$scratch/logs/long" 2>&1 &
  long_pid=$!
fi
if cmake --build "$windows_build" -j "$others" --target all package_zip; then
  ctest --test-dir "$windows_build" --output-on-failure -j "$others" || status=1
else
  status=1
fi
if [ "$others" = 1 ]; then
  "$e2e" --gtest_filter="-$long" || status=1
else
  # The rest in as many shards as there are programs beside the long ones.
  pids=
  shard=0
  while [ "$shard" -lt "$others" ]; do
    GTEST_TOTAL_SHARDS=$others GTEST_SHARD_INDEX=$shard "$e2e" --gtest_filter="-$long" \
      >"$scratch/logs/shard$shard" 2>&1 &
    pids="$pids $!"
    shard=$((shard + 1))
  done
  shard=0
  for pid in $pids; do
    shown "shard$shard" "$pid"
    shard=$((shard + 1))
  done
fi
if [ "$jobs" -gt 1 ]; then
  shown long "$long_pid"
else
  "$e2e" --gtest_filter="$long" || status=1
fi
exit "$status"
