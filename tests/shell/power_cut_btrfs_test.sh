#!/bin/sh
# power_cut_btrfs_test.sh TOOL: what a power cut leaves on btrfs, which makes a deletion durable
# only with its folder's sync or its own commit half a minute later: while a run waits for a line,
# after SIGTERM, and after a run in a folder that cannot be read. The disk is an image file,
# loop-mounted; a copy of it taken at the moment of the cut is mounted once the original is gone
# (both have one file system's identity) and must show every merged frame merged, its label file
# gone. Needs root, loop devices, mkfs.btrfs, strace and setpriv; skips (77) without them.
set -eu
emulator=${FRAMELABELS_EMULATOR:-}
tool=$(realpath "$1")
frames=40
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
[ -z "$emulator" ] || { echo "skipped: strace cannot trace the emulated tool"; exit 77; }
for command in mkfs.btrfs losetup mount strace setpriv; do
  command -v "$command" >/dev/null 2>&1 || { echo "skipped: no $command"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-btrfs-XXXXXX")
cleanup() {
  exec 3>&- 2>/dev/null || true
  umount "$work/disk" 2>/dev/null || true
  umount "$work/after" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/disk" "$work/after"
marker="This povray file contains only the labels"
failed=0

# A fresh disk with frames 1 to $frames merging and frame $frames + 1 waiting without its marker
# (or merging too, with "finish"), owned by $1.
new_disk() {
  umount "$work/disk" 2>/dev/null || true
  # The last run's output goes too: a wait for a text must see this run's alone.
  rm -f "$work/disk.img" "$work/after.img" "$work/out" "$work/trace"
  truncate -s 128M "$work/disk.img"
  mkfs.btrfs -q -f "$work/disk.img" >/dev/null
  # The commit that would make the deletions durable by itself comes long after the checks.
  mount -o loop,commit=300 "$work/disk.img" "$work/disk" 2>/dev/null ||
    { echo "skipped: no loop mount of btrfs"; exit 77; }
  mkdir "$work/disk/frames"
  n=1
  while [ $n -le $((frames + 1)) ]; do
    name=$(printf 'FRAME%04d' $n)
    printf 'scene %d\r\n' $n > "$work/disk/frames/$name.pov"
    if [ $n -le $frames ] || [ "${2:-}" = finish ]; then
      printf '// %s\ntext{"%d"}\n' "$marker" $n > "$work/disk/frames/${name}_TXT.pov"
    else
      printf 'no marker\n' > "$work/disk/frames/${name}_TXT.pov"
    fi
    n=$((n + 1))
  done
  chown -R "$1" "$work/disk/frames"
  sync
}

# The cut: a copy of the disk as it is now; then the run is given the end of its input, the
# original goes and the copy is mounted.
cut_power() {
  cp "$work/disk.img" "$work/after.img"
  exec 3>&- 2>/dev/null || true
  wait
  umount "$work/disk"
  mount -o loop "$work/after.img" "$work/after"
}

# Every frame up to $1 merged with its label file gone, in the copy.
check_merged() {
  n=1
  while [ $n -le "$1" ]; do
    name=$(printf 'FRAME%04d' $n)
    if [ "$(cat "$work/after/frames/$name.pov")" != "$(printf 'scene %d\r\ntext{"%d"}\r' $n $n)" ] ||
       [ -e "$work/after/frames/${name}_TXT.pov" ]; then
      echo "$2: frame $n after the cut is not merged, or its label file came back"
      failed=1
      break
    fi
    n=$((n + 1))
  done
  umount "$work/after"
}

# Waits until the file $1 holds the text $2, for at most 20 s.
wait_for() {
  tries=0
  until grep -q "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -le 400 ] || return 1
    sleep 0.05
  done
}

# While the run waits for a line after frame $frames, its deletions are synced within a second:
# the cut comes right after that sync, with the run still waiting.
new_disk root
mkfifo "$work/input"
(cd "$work/disk/frames" && strace -f -qq -e trace=fsync -o "$work/trace" "$tool" \
   < "$work/input" > "$work/out" 2>&1) &
exec 3> "$work/input"
wait_for "$work/trace" 'fsync(' || { echo "waiting: the folder was never synced"; failed=1; }
cut_power
check_merged $frames "waiting"

# SIGTERM at the wait, before a second has passed: the end syncs the folder itself.
new_disk root
(cd "$work/disk/frames" && exec "$tool" < "$work/input" > "$work/out" 2>&1) &
tool_pid=$!
exec 3> "$work/input"
wait_for "$work/out" 'Error in finding' || { echo "SIGTERM: the run never waited"; failed=1; }
kill -TERM "$tool_pid"
wait "$tool_pid" 2>/dev/null || true
cut_power
check_merged $frames "SIGTERM"

# A finished run in a folder that may be written and searched but not read, as its owner.
new_disk nobody finish
chmod 0333 "$work/disk/frames"
exec 3>/dev/null
(cd "$work/disk/frames" &&
   echo | setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" > "$work/out" 2>&1) ||
  { echo "unreadable folder: the run failed:"; cat "$work/out"; failed=1; }
cut_power
check_merged $((frames + 1)) "unreadable folder"

[ $failed = 0 ] && echo "every merged frame merged and its label file gone after each cut"
exit $failed
