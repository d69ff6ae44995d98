#!/bin/sh
# power_cut_inside_a_frame_test.sh FS TOOL: a power cut inside a long frame on an FS disk (ext4,
# btrfs), then the next run on what the disk kept. The run is frozen inside frame 2 once part of
# its lines went in, the lines so far are written to the disk (as the system's writeback would),
# and a copy of the image is what a power cut leaves. On the copy, the next run (framelabels where
# frame 1's label file came back, framelabels-from 2 otherwise) must leave every frame merged
# exactly once. Needs root and loop devices; skips (77) without them.
set -eu
emulator=${FRAMELABELS_EMULATOR:-}
fs=$1
tool=$(realpath "$2")
from="$(dirname "$tool")/framelabels-from"
lines=60000
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for command in "mkfs.$fs" losetup mount awk; do
  command -v "$command" >/dev/null 2>&1 || { echo "skipped: no $command"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-cut-XXXXXX")
pid=
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  umount "$work/disk" 2>/dev/null || true
  umount "$work/after" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/disk" "$work/after"
truncate -s 128M "$work/disk.img"
case $fs in
  ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/disk.img" ;;
  *) "mkfs.$fs" -q -f "$work/disk.img" >/dev/null ;;
esac
mount -o loop "$work/disk.img" "$work/disk" 2>/dev/null || { echo "skipped: no loop mount"; exit 77; }

marker="This povray file contains only the labels"
label_lines() {  # frame, count
  awk -v frame="$1" -v count="$2" 'BEGIN { for (k = 1; k <= count; ++k) printf "label %d.%06d\n", frame, k }'
}
merged() {  # frame, count: the scene as a merge leaves it
  printf 'scene %d\r\n' "$1"
  label_lines "$1" "$2" | awk '{ printf "%s\r\n", $0 }'
}
for n in 1 2 3; do
  count=4
  [ $n = 2 ] && count=$lines
  printf 'scene %d\r\n' $n > "$work/disk/FRAME000$n.pov"
  { printf '// %s\n' "$marker"; label_lines $n $count; } > "$work/disk/FRAME000${n}_TXT.pov"
done
sync

scene="$work/disk/FRAME0002.pov"
(cd "$work/disk" && exec $emulator "$tool" </dev/null >/dev/null 2>&1) &
pid=$!
# Part of frame 2's lines in: about a fifth of them.
waited=0
while [ "$(stat -c %s "$scene")" -lt $((lines * 3)) ]; do
  sleep 0.01
  waited=$((waited + 1))
  [ $waited -lt 6000 ] || { echo "the run never got inside frame 2"; exit 1; }
done
kill -STOP "$pid"
# What writeback would have put on the disk by the cut: the lines so far.
sync "$scene"
cp "$work/disk.img" "$work/after.img"
kill -KILL "$pid"
kill -CONT "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=
umount "$work/disk"
# Both images have one file system's identity: the copy is mounted once the original is gone.
mount -o loop "$work/after.img" "$work/after"

kept=$(stat -c %s "$work/after/FRAME0002.pov")
[ "$kept" -gt 9 ] || { echo "no line of frame 2 reached the disk before the cut"; exit 1; }
if [ -e "$work/after/FRAME0001_TXT.pov" ]; then
  run="$tool"
  first=1
else
  run="$from 2"
  first=2
fi
status=0
(cd "$work/after" && echo | $emulator $run >"$work/out" 2>"$work/err") || status=$?
failed=0
[ $status = 0 ] || { echo "the run after the cut ended with $status:"; cat "$work/err"; failed=1; }
grep -q "FRAME0002.pov held .* from a run that stopped; took them off" "$work/err" ||
  { echo "the run after the cut took nothing back:"; cat "$work/err"; failed=1; }
for n in 1 2 3; do
  count=4
  [ $n = 2 ] && count=$lines
  if ! merged $n $count | cmp -s - "$work/after/FRAME000$n.pov" || [ -e "$work/after/FRAME000${n}_TXT.pov" ]; then
    echo "frame $n is not merged exactly once (a run from frame $first):"
    od -c "$work/after/FRAME000$n.pov" | tail -3
    failed=1
  fi
done
umount "$work/after"
[ $failed = 0 ] && echo "a cut inside frame 2 on $fs, then a run from frame $first: every frame merged once"
exit $failed
