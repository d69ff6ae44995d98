#!/bin/sh
# power_cut_test.sh TOOL: what a power cut right after a finished run leaves on an ext4 disk.
# The disk is an image file, loop-mounted; a copy of the image taken while the run's writes may
# still be only in memory is what the disk would hold had the power gone then. The copy is
# mounted (its journal replayed, as after the cut) and every frame must be merged with its label
# file gone. strace shows each sync before its deletion. Needs root, loop devices and strace;
# skips (77) without them.
set -eu
# Where the tool was cross-built: the emulator that runs it (words, as a shell splits them).
emulator=${FRAMELABELS_EMULATOR:-}
tool=$(realpath "$1")
frames=100
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for command in mkfs.ext4 losetup mount strace; do
  command -v "$command" >/dev/null 2>&1 || { echo "skipped: no $command"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-power-XXXXXX")
cleanup() {
  umount "$work/disk" 2>/dev/null || true
  umount "$work/after" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/disk" "$work/after"
truncate -s 64M "$work/disk.img"
# Initialised at once, so that nothing is written behind the run's back.
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/disk.img"
mount -o loop "$work/disk.img" "$work/disk" 2>/dev/null || { echo "skipped: no loop mount"; exit 77; }

marker="This povray file contains only the labels"
make_frames() {
  n=1
  while [ $n -le $frames ]; do
    name=$(printf 'FRAME%04d' $n)
    printf 'scene %d\r\n' $n > "$1/$name.pov"
    printf '// %s\ntext{"%d.a"}\ntext{"%d.b"}\n' "$marker" $n $n > "$1/${name}_TXT.pov"
    n=$((n + 1))
  done
}
make_frames "$work/disk"
sync

(cd "$work/disk" && echo | $emulator "$tool" >/dev/null)
# The moment when a power cut loses what was not synced: after the journal's commit, before the
# data's writeback. The commit is forced at once, as its timer (5 s) would: an fsync of a new
# file commits the running transaction, and with it whatever the run left there, while the data
# the run wrote and did not sync stays unwritten in memory (ext4 allocates it at writeback).
: >"$work/disk/commit"
sync "$work/disk/commit"
cp "$work/disk.img" "$work/after.img"
mount -o loop "$work/after.img" "$work/after"
failed=0
n=1
while [ $n -le $frames ]; do
  name=$(printf 'FRAME%04d' $n)
  expected=$(printf 'scene %d\r\ntext{"%d.a"}\r\ntext{"%d.b"}\r\n' $n $n $n | od -An -c)
  actual=$(od -An -c < "$work/after/$name.pov")
  if [ "$actual" != "$expected" ] || [ -e "$work/after/${name}_TXT.pov" ]; then
    echo "frame $n after the cut:"; od -c "$work/after/$name.pov" | head -5
    [ -e "$work/after/${name}_TXT.pov" ] && echo "  (its label file is still there)"
    failed=1
  fi
  n=$((n + 1))
done
umount "$work/after"

# Each frame's sync before its label file's deletion; the directory's after the last one.
rm -f "$work/disk"/FRAME*
make_frames "$work/disk"
# A sanitized build's leak check cannot run under strace.
(cd "$work/disk" && echo | ASAN_OPTIONS=detect_leaks=0 \
  strace -f -qq -e trace=fdatasync,fsync,unlink,unlinkat -o "$work/trace" $emulator "$tool" >/dev/null)
awk -v frames=$frames '
  /fdatasync\(/ { synced = 1; next }
  /unlink(at)?\(/ { if (!synced) { print "deleted before its sync: " $0; bad = 1 } synced = 0; ++deleted; next }
  /fsync\(/ { if (deleted == frames) directory = 1; next }
  END {
    if (deleted != frames) { print deleted " deletions"; bad = 1 }
    if (!directory) { print "no sync of the directory after the last deletion"; bad = 1 }
    exit bad
  }' "$work/trace" || { cat "$work/trace" | head -20; failed=1; }

[ $failed = 0 ] && echo "every frame merged and on the disk after the cut; syncs before deletions"
exit $failed
