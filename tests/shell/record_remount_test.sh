#!/bin/sh
# record_remount_test.sh FS TOOL: a run stopped inside a frame on an FS disk (ext4, btrfs), the
# disk put away and brought back on another device number (its old loop device and an anonymous
# device number taken by others first, as after a reboot with other disks), then the continue:
# the record, which knows the files by what they hold, heals the frame, every frame ends merged
# exactly once, and no record is left. Needs root and loop devices; skips (77) without them.
set -eu
emulator=${FRAMELABELS_EMULATOR:-}
fs=$1
tool=$(realpath "$2")
from="$(dirname "$tool")/framelabels-from"
lines=60000
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for command in "mkfs.$fs" losetup mount getfattr; do
  command -v "$command" >/dev/null 2>&1 || { echo "skipped: no $command"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-remount-XXXXXX")
pid=
loops=
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  for mounted in "$work/disk" "$work/other" "$work/anonymous"; do
    umount "$mounted" 2>/dev/null || true
  done
  for loop in $loops; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/disk" "$work/other" "$work/anonymous"
make_fs() {  # image
  truncate -s 128M "$1"
  case $fs in
    ext4) mkfs.ext4 -q -F "$1" ;;
    *) "mkfs.$fs" -q -f "$1" >/dev/null ;;
  esac
}
attach() {  # image [device]: on a loop device (that one, if free), named in $loop and kept for
  # the cleanup; in this shell, not a subshell, so that the cleanup knows every one
  loop=$(losetup --show ${2:-"-f"} "$1" 2>/dev/null) || loop=$(losetup -f --show "$1") ||
    { echo "skipped: no loop device"; exit 77; }
  loops="$loops $loop"
}
make_fs "$work/disk.img"
make_fs "$work/other.img"
attach "$work/disk.img"
first_loop=$loop
mount "$first_loop" "$work/disk" 2>/dev/null || { echo "skipped: no $fs mount"; exit 77; }

marker="This povray file contains only the labels"
label_lines() {  # frame, count
  awk -v frame="$1" -v count="$2" 'BEGIN { for (k = 1; k <= count; ++k) printf "label %d.%06d\n", frame, k }'
}
merged() {  # frame, count: the scene as a merge leaves it
  printf 'scene %d\r\n' "$1"
  label_lines "$1" "$2" | awk '{ printf "%s\r\n", $0 }'
}
count_of() { [ "$1" = 2 ] && echo $lines || echo 4; }
for n in 1 2 3; do
  printf 'scene %d\r\n' $n > "$work/disk/FRAME000$n.pov"
  { printf '// %s\n' "$marker"; label_lines $n "$(count_of $n)"; } > "$work/disk/FRAME000${n}_TXT.pov"
done

scene="$work/disk/FRAME0002.pov"
(cd "$work/disk" && exec $emulator "$tool" </dev/null >/dev/null 2>&1) &
pid=$!
waited=0
while [ "$(stat -c %s "$scene")" -lt $((lines * 3)) ]; do
  sleep 0.01
  waited=$((waited + 1))
  [ $waited -lt 6000 ] || { echo "the run never got inside frame 2"; exit 1; }
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=
[ -e "$work/disk/FRAME0002_TXT.pov" ] || { echo "frame 2 was merged before the kill"; exit 1; }
device_before=$(stat -c %d "$work/disk")
umount "$work/disk"
losetup -d "$first_loop"
loops=$(echo "$loops" | sed "s|$first_loop||")
# Others take the old loop device and the next anonymous device number (a btrfs's, a tmpfs's).
attach "$work/other.img" "$first_loop"
mount -t tmpfs none "$work/anonymous"
attach "$work/disk.img"
second_loop=$loop
mount "$second_loop" "$work/disk"
device_after=$(stat -c %d "$work/disk")
[ "$device_after" != "$device_before" ] ||
  { echo "the disk came back on the same device number $device_before"; exit 1; }

status=0
(cd "$work/disk" && echo | $emulator "$from" --continue >"$work/out" 2>"$work/err") || status=$?
failed=0
[ $status = 0 ] || { echo "the continue ended with $status:"; cat "$work/err"; failed=1; }
grep -q "FRAME0002.pov held .* from a run that stopped; took them off" "$work/err" ||
  { echo "the continue took nothing back:"; cat "$work/err"; failed=1; }
for n in 1 2 3; do
  if ! merged $n "$(count_of $n)" | cmp -s - "$work/disk/FRAME000$n.pov" ||
     [ -e "$work/disk/FRAME000${n}_TXT.pov" ]; then
    echo "frame $n is not merged exactly once"
    failed=1
  fi
  if getfattr -n user.framelabels.append "$work/disk/FRAME000$n.pov" >/dev/null 2>&1; then
    echo "frame $n keeps a record"
    failed=1
  fi
done
[ "$(ls "$work/disk" | grep -v lost+found | wc -l)" = 3 ] ||
  { echo "other files than the scenes are left:"; ls -la "$work/disk"; failed=1; }
[ $failed = 0 ] && echo "a stop inside frame 2 on $fs, the disk back on device $device_after (was $device_before), then the continue: every frame merged once, no record left"
exit $failed
