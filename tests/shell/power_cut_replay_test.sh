#!/bin/sh
# power_cut_replay_test.sh FS COMPANY TOOL LOGGING_DISK DISK_REPLAY: what a power cut may leave on
# an FS disk (ext4-ordered, ext4-writeback, xfs, btrfs), write by write, and the continue on it.
#
# The disk is a loop device over the one file that LOGGING_DISK serves, which logs every write
# and every flush that the loop device passes on. Three runs are logged: the tool on five frames,
# the third long; a continue after a run killed inside its long first frame (the continue's
# repair of that frame); and a run as the owner of a folder it may not read, ended by SIGTERM
# while it waits for Enter at its finish. With COMPANY "beside-fsyncs" another program writes
# and fsyncs a file of its own beside each run, which commits the file system's journal inside
# frames, and the first run is held for a second inside its long frame, so that it syncs the
# folder there too; with "alone" nothing else writes. strace tells, by time, which stretch of a
# run each logged request fell in: a frame, between frames, the folder's sync, the repair.
#
# DISK_REPLAY then rebuilds the states a cut may leave: at flush points (every write before, none
# after), at most a few of each stretch, and random nonempty subsets of the writes between two
# flushes, drawn from a seed that this prints (FRAMELABELS_REPLAY_SEED sets it;
# FRAMELABELS_REPLAY_SCALE multiplies the states; FRAMELABELS_REPLAY_KEEP=DIR keeps the log and
# the states' list there, from which `disk_replay build` makes any of them again). Each state is
# mounted (the file system's own recovery runs), `echo | framelabels-from --continue` runs in
# the frames' folder, and then every frame must be merged exactly once, no label file left, no
# record on a scene, no other file in the folder, and the file system's check must find it
# sound. Before the continue, a scene whose appended bytes stand beside its label file with no
# record, or a label file gone from a frame not merged, breaks the order that the recovery rests
# on, and is named so. Needs root, /dev/fuse, loop devices, the file system's mkfs and check,
# strace, getfattr, pgrep, unshare and setpriv; skips (77) without them.
set -eu
fs=$1
company=$2
tool=$(realpath "$3")
from="$(dirname "$tool")/framelabels-from"
logging_disk=$(realpath "$4")
disk_replay=$(realpath "$5")
# The tests' library, through which the logged run syncs its folder every 100 ms rather than
# every second, so that a short hold inside a frame has the folder synced there.
shim=$(realpath "$6")
seed=${FRAMELABELS_REPLAY_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
scale=${FRAMELABELS_REPLAY_SCALE:-1}
cap=$((1 * scale))
random_states=$((2 * scale))

case $fs in
  ext4-ordered | ext4-writeback)
    size=64M
    mkfs() { mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0,nodiscard "$1"; }
    options=data=${fs#ext4-}
    check() { e2fsck -fn "$1"; }
    needed="mkfs.ext4 e2fsck" ;;
  xfs)
    size=300M  # the least mkfs.xfs makes
    mkfs() { mkfs.xfs -q -f -K "$1"; }
    options=defaults
    check() { xfs_repair -n "$1"; }
    needed="mkfs.xfs xfs_repair" ;;
  btrfs)
    size=128M
    mkfs() { mkfs.btrfs -q -f -K "$1" >/dev/null; }
    # The disk takes no discard; btrfs would discard by default where the loop device offers it.
    options=nodiscard
    check() { btrfs check --readonly "$1"; }
    needed="mkfs.btrfs btrfs" ;;
  *) echo "unknown file system $fs"; exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
[ -c /dev/fuse ] || { echo "skipped: no /dev/fuse"; exit 77; }
[ -e /dev/loop-control ] || { echo "skipped: no loop devices"; exit 77; }
for command in $needed losetup mount strace getfattr pgrep unshare setpriv; do
  command -v "$command" >/dev/null 2>&1 || { echo "skipped: no $command"; exit 77; }
done
# In a mount namespace of its own: a namespace made elsewhere meanwhile (unshare --mount) would
# hold a copy of each mount here, keeping its file system alive after the unmount, and the next
# state mounted on the device would be that file system again.
if [ -z "${FRAMELABELS_REPLAY_NAMESPACE:-}" ]; then
  unshare --mount true 2>/dev/null || { echo "skipped: no mount namespace of its own"; exit 77; }
  FRAMELABELS_REPLAY_NAMESPACE=1 exec unshare --mount --propagation private sh "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-replay-XXXXXX")
server=
loop=
company_pid=
cleanup() {
  [ -z "$company_pid" ] || kill "$company_pid" 2>/dev/null || true
  umount "$work/state" 2>/dev/null || true
  umount "$work/disk" 2>/dev/null || true
  [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
  umount "$work/served" 2>/dev/null || true
  [ -z "$server" ] || wait "$server" 2>/dev/null || true
  umount "$work" 2>/dev/null || true
  rmdir "$work"
}
trap cleanup EXIT
# The images, the log and the states in memory: a state's syncs then cost nothing, the host's
# disk is not flushed for them, and the namespace's end takes it all away.
mount -t tmpfs -o size=2g,mode=0700 framelabels-replay "$work"
mkdir "$work/served" "$work/disk" "$work/state" "$work/expected" "$work/original" "$work/labels"
echo "$fs, $company: seed $seed (FRAMELABELS_REPLAY_SEED=$seed draws the same states from a log" \
  "of the same shape; FRAMELABELS_REPLAY_KEEP=DIR keeps this log)"

started=$(date +%s%N)
# The logged disk.
truncate -s $size "$work/image"
"$logging_disk" "$work/image" "$work/served" "$work/log" &
server=$!
tries=0
until [ -e "$work/served/disk" ]; do
  tries=$((tries + 1))
  kill -0 "$server" 2>/dev/null || { echo "skipped: no FUSE mount here"; server=; exit 77; }
  [ $tries -le 500 ] || { echo "the logging disk never came up"; exit 1; }
  sleep 0.01
done
loop=$(losetup -f --show --direct-io=on "$work/served/disk" 2>/dev/null) ||
  { echo "skipped: no loop device"; exit 77; }
mkfs "$loop"
mount -o "$options" "$loop" "$work/disk" 2>/dev/null ||
  { echo "skipped: no mount of $fs"; exit 77; }

# Frames: FOLDER, COUNT, the long frame and its lines. The scenes as they are go to
# original/FOLDER, as merged to expected/FOLDER, what the merge appends to labels/FOLDER.
marker="This povray file contains only the labels"
make_frames() {
  mkdir "$work/disk/$1" "$work/expected/$1" "$work/original/$1" "$work/labels/$1"
  n=1
  while [ $n -le "$2" ]; do
    name=$(printf 'FRAME%04d' $n)
    lines=3
    [ $n = "$3" ] && lines=$4
    printf 'scene %d\r\n#declare Clock = %d;\r\n' $n $n > "$work/disk/$1/$name.pov"
    awk -v frame=$n -v count=$lines -v marker="$marker" 'BEGIN {
      printf "#declare Frame_Clock = %d;\n// %s\n", frame, marker
      for (k = 1; k <= count; ++k) printf "label %d.%06d\n", frame, k }' \
      > "$work/disk/$1/${name}_TXT.pov"
    cp "$work/disk/$1/$name.pov" "$work/original/$1/"
    sed '1,2d; s/$/\r/' "$work/disk/$1/${name}_TXT.pov" > "$work/labels/$1/$name"
    cat "$work/disk/$1/$name.pov" "$work/labels/$1/$name" > "$work/expected/$1/$name.pov"
    n=$((n + 1))
  done
}
long_lines=30000
make_frames run 5 3 $long_lines
make_frames stopped 3 1 $long_lines
make_frames waiting 3 0 0
# The waiting run's folder may be written and searched by its owner, not read.
chown -R nobody "$work/disk/waiting"
chmod 0333 "$work/disk/waiting"
sync -f "$work/disk"

echo > "$work/enter"
# Another program beside the run, whose fsyncs commit the journal while the run goes on.
start_company() {
  [ "$company" = beside-fsyncs ] || return 0
  : > "$work/company"
  (while [ -e "$work/company" ]; do
     printf x >> "$work/disk/company.log"
     sync "$work/disk/company.log"
     sleep 0.005
   done) &
  company_pid=$!
}
stop_company() {
  [ -n "$company_pid" ] || return 0
  rm -f "$work/company"
  wait "$company_pid" || true
  company_pid=
}
now() { date +%s%N; }
# Waits until file $1 holds $2 (a size in bytes, or a text), for at most 20 s.
wait_for() {
  tries=0
  until case $2 in
          *[!0-9]*) grep -q "$2" "$1" 2>/dev/null ;;
          *) [ "$(stat -c %s "$1")" -ge "$2" ] ;;
        esac; do
    tries=$((tries + 1))
    [ $tries -le 4000 ] || { echo "$1 never came to hold $2"; exit 1; }
    sleep 0.005
  done
}
# Runs command $2... under strace into trace file $1, which shows when each call that changes a
# frame came and went (with $hold, strace's injection); a leak check cannot run under strace.
hold=
traced() {
  trace=$1
  shift
  # shellcheck disable=SC2086
  ASAN_OPTIONS=detect_leaks=0 exec strace -f -qq -ttt -T --seccomp-bpf \
    -e trace=fsetxattr,ftruncate,fdatasync,fsync,syncfs,unlink,unlinkat,openat,read $hold \
    -o "$trace" "$@"
}
# Which of the run's reads in folder $1 comes ten blocks into its long frame $2, as a run on a
# copy of the folder shows: the reads of the program's start differ from build to build.
read_inside_long_frame() {
  mkdir "$work/dry"
  cp "$work/disk/$1"/* "$work/dry"
  (cd "$work/dry" && ASAN_OPTIONS=detect_leaks=0 strace -f -qq --seccomp-bpf \
     -e trace=read,fsetxattr -o "$work/dry.trace" "$tool" < "$work/enter" > /dev/null 2>&1)
  rm -r "$work/dry"
  awk -v frame="$2" 'NR == 1 { main = $1 } $1 != main { next }
    $2 ~ /^read\(/ { ++reads } $2 ~ /^fsetxattr\(/ && ++frames == frame { print reads + 10; exit }' \
    "$work/dry.trace"
}

run_hold=$(read_inside_long_frame run 3)
stopped_hold=$(read_inside_long_frame stopped 1)

# The first logged run. Beside the other program it is held inside its long frame for longer
# than its folder's sync interval, so that the run syncs the folder there too; alone, nothing
# commits the journal inside a frame but the frame's own sync.
from1=$(now)
start_company
if [ "$company" = beside-fsyncs ]; then
  # A sanitized tool takes no library before its sanitizer's runtime: it waits out its second.
  if ldd "$tool" 2>/dev/null | grep -q libasan; then
    hold="-e inject=read:delay_enter=1100000:when=$run_hold"
  else
    hold="-E LD_PRELOAD=$shim -E FRAMELABELS_SHIM=deletion-sync=100 -e inject=read:delay_enter=250000:when=$run_hold"
  fi
fi
(cd "$work/disk/run" && traced "$work/trace1" "$tool" < "$work/enter" > "$work/run.out" 2>&1) ||
  { echo "the logged run failed:"; cat "$work/run.out"; exit 1; }
hold=
stop_company
sync -f "$work/disk"
to1=$(now)

# The second: a run killed inside its first, long frame (held there, so that the kill cannot
# come after it), then the continue, logged.
(cd "$work/disk/stopped" && ASAN_OPTIONS=detect_leaks=0 exec strace -f -qq --seccomp-bpf \
   -e trace=read -e inject=read:delay_enter=30000000:when=$stopped_hold -o /dev/null \
   "$tool" < /dev/null > /dev/null 2>&1) &
tracer=$!
wait_for "$work/disk/stopped/FRAME0001.pov" 40000
kill -KILL "$(pgrep -P $tracer)"
# strace would see the hold out before it went.
kill -KILL $tracer
wait $tracer 2>/dev/null || true
sync -f "$work/disk"
cmp -s "$work/disk/stopped/FRAME0001.pov" "$work/expected/stopped/FRAME0001.pov" &&
  { echo "the killed run finished its long frame"; exit 1; }
from2=$(now)
start_company
(cd "$work/disk/stopped" &&
   traced "$work/trace2" "$from" --continue < "$work/enter" > "$work/continue.out" 2>&1) ||
  { echo "the logged continue failed:"; cat "$work/continue.out"; exit 1; }
stop_company
sync -f "$work/disk"
to2=$(now)

# The third: a run as the folder's owner, who cannot read it, ended by SIGTERM while it waits
# for Enter at its finish (it has synced the folder before it waits, and syncs it at its end).
from3=$(now)
start_company
mkfifo "$work/input"
(cd "$work/disk/waiting" && traced "$work/trace3" setpriv --reuid=nobody --regid=nogroup \
   --clear-groups "$tool" < "$work/input" > "$work/waiting.out" 2>&1) &
tracer=$!
exec 3> "$work/input"
wait_for "$work/waiting.out" "Press ENTER"
kill -TERM "$(pgrep -P $tracer)"
status=0
wait $tracer 2>/dev/null || status=$?
exec 3>&-
[ $status = 143 ] ||
  { echo "the waiting run ended with $status, not by SIGTERM:"; cat "$work/waiting.out"; exit 1; }
stop_company
sync -f "$work/disk"
to3=$(now)
logged_device=$(stat -c %d "$work/disk/run")
umount "$work/disk"
# Each state is made in the image itself, on another loop device than the logged disk's (taken
# while that one is still held), so that the continue meets its files under another device
# number, as after a remount elsewhere: the records name none.
logged_loop=$loop
states_loop=$(losetup -f --show "$work/image") ||
  { echo "no second loop device for the states"; exit 1; }
loop=$states_loop
losetup -d "$logged_loop"

# The stretches of a traced run, by time in nanoseconds: each frame from its record's setting (or
# the continue's cut back) to its label file's deletion, between frames, the folder's syncs.
phases() {
  awk '
    function us(t, p) { split(t, p, "."); return p[1] * 1000000 + p[2] }
    function ns(t) { return sprintf("%.0f000", t) }
    function call(name, start, end, text) {
      if (name == "read" && text ~ /\(DELAYED\)/) {
        print ns(start), ns(end), "held", "inside the frame of " scene ", the run held"
      } else if (text ~ /^openat\(AT_FDCWD, "FRAME[0-9]+\.pov"/) {
        match(text, /FRAME[0-9]+\.pov/); scene = substr(text, RSTART, RLENGTH)
      } else if (name == "ftruncate" || name == "fsetxattr") {
        if (!in_frame) {
          if (gap != "") print ns(gap), ns(start), "between", "between frames, before " scene
          frame_start = start; in_frame = 1; kind = "frame"
        }
        if (name == "ftruncate") kind = "repair"
      } else if (name ~ /^unlink/ && text ~ /_TXT\.pov/) {
        what = kind == "repair" ? "inside the repair of " : "inside the frame of "
        print ns(frame_start), ns(end), kind, what scene
        in_frame = 0; gap = end
      } else if (name == "fsync" || name == "syncfs") {
        print ns(start), ns(end), "folder-sync", "inside the folder'\''s sync"
      }
    }
    { time = us($2) }
    NR == 1 { gap = time; main = $1 }
    / <unfinished \.\.\.>$/ { started[$1] = time; line[$1] = substr($0, index($0, $3)); next }
    $3 == "<..." && $5 ~ /^resumed>/ { call($4, started[$1], time, line[$1]); next }
    $3 ~ /^[a-z]+\(/ {
      name = $3; sub(/\(.*/, "", name)
      d = $NF; gsub(/[<>]/, "", d)
      call(name, time, time + us(d), substr($0, index($0, $3)))
    }
    END { if (gap != "" && !in_frame) print ns(gap), ns(time), "between", "after the last frame" }
  ' "$1"
}
logged=$(date +%s%N)
phases "$work/trace1" > "$work/phases1"
phases "$work/trace2" > "$work/phases2"
phases "$work/trace3" > "$work/phases3"

# The scenes of folder $1 of the state that keep a record, a name a line.
recorded() {
  (cd "$work/state/$1" && getfattr --absolute-names -m '^user\.framelabels\.append$' -d -- *.pov) \
    2>/dev/null | sed -n 's/^# file: \(.*\)\.pov$/\1/p' | tr '\n' ' '
}

# What frame $2 of folder $1 holds in the state: sets holds, label, record and line, all of them
# in words ($3: the scenes with a record).
describe_frame() {
  scene="$work/state/$1/$2.pov"
  expected="$work/expected/$1/$2.pov"
  label=no
  [ -e "$work/state/$1/${2}_TXT.pov" ] && label=yes
  record=no
  case " $3 " in *" $2 "*) record=yes ;; esac
  if [ ! -f "$scene" ]; then
    holds="no scene"
  elif cmp -s "$scene" "$expected"; then
    holds=merged
  elif cmp -s "$scene" "$work/original/$1/$2.pov"; then
    holds=untouched
  else
    length=$(stat -c %s "$scene")
    whole=$(stat -c %s "$expected")
    own=$(stat -c %s "$work/original/$1/$2.pov")
    labels=$((whole - own))
    if [ "$length" -gt "$whole" ] && tail -c $labels "$scene" | cmp -s - "$work/labels/$1/$2" &&
       cmp -s -n $((length - labels)) "$scene" "$expected"; then
      if [ "$length" = $((whole + labels)) ]; then
        holds="its labels twice"
      else
        holds="$((length - whole)) bytes of its labels, then all of them"
      fi
    elif [ "$length" -lt "$whole" ] && cmp -s -n "$length" "$scene" "$expected"; then
      holds="partly merged ($length of $whole bytes)"
    else
      differs=$(cmp "$scene" "$expected" 2>/dev/null | sed -n 's/.* differ: byte \([0-9]*\).*/\1/p')
      [ -n "$differs" ] || differs=$((whole + 1))
      if [ "$(tail -c +"$differs" "$scene" | tr -d '\000' | wc -c)" = 0 ]; then
        holds="$((length - differs + 1)) zero bytes from byte $differs to its end at $length (its own $own)"
      else
        holds="other bytes from byte $differs of $length (its own $own, merged $whole)"
      fi
    fi
  fi
  line="  $2: $holds, label file $label, record $record"
}

states=0
failures=0
# Replays each state of file states$1 (disk_replay's plan) and checks folder $1 of $2 frames.
replay() {
  while IFS="$(printf '\t')" read -r name prefix extra what <&3; do
    states=$((states + 1))
    title="state $1:$name (seed $seed), $what"
    # Nothing of the last state may stay in the device's cache.
    blockdev --flushbufs "$loop"
    "$disk_replay" build "$work/log" "$(stat -c %s "$work/image")" "$prefix" "$extra" "$work/image"
    if ! mount -o "$options" "$loop" "$work/state" 2>"$work/mount.err"; then
      check "$loop" > "$work/check.out" 2>&1 || true
      echo "FAILED $title: $fs does not mount it: $(cat "$work/mount.err")"
      echo "its check says: $(tail -n 5 "$work/check.out")"
      echo "mount" >> "$work/classes"
      failures=$((failures + 1))
      continue
    fi
    classes=
    report="before the continue:
"
    device=$(stat -c %d "$work/state/$1")
    [ "$device" = "$logged_device" ] || echo "$1:$name" >> "$work/renumbered"
    with_records=$(recorded $1)
    n=1
    while [ $n -le "$2" ]; do
      frame=$(printf 'FRAME%04d' $n)
      describe_frame $1 $frame "$with_records"
      report="$report$line
"
      if [ "$label" = yes ] && [ "$record" = no ] && [ "$holds" != untouched ]; then
        report="${report}ORDER BROKEN: $frame holds bytes after its own beside its label file, with no record
"
        classes="$classes order"
      fi
      if [ "$holds" = "no scene" ]; then
        classes="$classes lost"
      elif [ "$label" = no ] && [ "$holds" != merged ]; then
        report="${report}ORDER BROKEN: $frame lost its label file before it was merged
"
        classes="$classes order"
      fi
      # Not a fault by itself: the continue's to take it as the run's own.
      case $holds in *"zero bytes"*) echo "$1:$name" >> "$work/zero-tails" ;; esac
      n=$((n + 1))
    done
    status=0
    (cd "$work/state/$1" && echo | "$from" --continue > "$work/out" 2> "$work/err") || status=$?
    if [ $status != 0 ]; then
      report="${report}the continue ended with $status:
$(cat "$work/err")
"
      classes="$classes status-$status"
    fi
    report="${report}after it:
"
    with_records=$(recorded $1)
    n=1
    while [ $n -le "$2" ]; do
      frame=$(printf 'FRAME%04d' $n)
      describe_frame $1 $frame "$with_records"
      report="$report$line
"
      case $holds,$label,$record in
        merged,no,no) ;;
        merged,no,yes) classes="$classes record-left" ;;
        "its labels twice"* | *"then all of them"*) classes="$classes twice" ;;
        *) classes="$classes not-merged" ;;
      esac
      n=$((n + 1))
    done
    if [ "$(ls -A "$work/state/$1")" != "$(ls "$work/expected/$1")" ]; then
      report="${report}other files in the folder: $(ls -A "$work/state/$1" | tr '\n' ' ')
"
      classes="$classes other-files"
    fi
    umount "$work/state"
    # btrfs lets its device go a moment after the unmount returns.
    sound=yes
    tries=0
    until check "$loop" > "$work/check.out" 2>&1; do
      grep -q "Device or resource busy" "$work/check.out" && [ $tries -lt 100 ] || { sound=no; break; }
      tries=$((tries + 1))
      sleep 0.02
    done
    if [ $sound = no ]; then
      report="${report}$fs's check finds it unsound:
$(tail -n 5 "$work/check.out")
"
      classes="$classes unsound"
    fi
    if [ -n "$classes" ]; then
      failures=$((failures + 1))
      # Each kind of fault once for the state.
      echo "$classes" | tr ' ' '\n' | sed '/^$/d' | sort -u >> "$work/classes"
      kinds=$(echo $classes | tr ' ' '\n' | sort -u | tr '\n' ' ')
      printf 'FAILED %s: %s\n%s' "$title" "$kinds" "$report"
    fi
  done 3< "$work/states$1"
}

"$disk_replay" plan "$work/log" "$work/phases1" "$from1" "$to1" $cap $random_states "$seed" \
  > "$work/statesrun"
"$disk_replay" plan "$work/log" "$work/phases2" "$from2" "$to2" $cap $random_states "$seed" \
  > "$work/statesstopped"
"$disk_replay" plan "$work/log" "$work/phases3" "$from3" "$to3" $cap $random_states "$seed" \
  > "$work/stateswaiting"
: > "$work/classes"
: > "$work/zero-tails"
: > "$work/renumbered"
replay run 5
replay stopped 3
replay waiting 3
ended=$(date +%s%N)
echo "$fs, $company: $states states, $failures failed (seed $seed)"
sort "$work/classes" | uniq -c | while read -r count class; do
  case $class in
    order) what="broke the order: appended bytes beside their label file with no record, or a"
           what="$what label file gone from a frame not merged" ;;
    mount) what="did not mount" ;;
    lost) what="had lost a scene" ;;
    unsound) what="were found unsound by $fs's check" ;;
    status-*) what="ended the continue with status ${class#status-}" ;;
    record-left) what="kept a record on a merged scene after the continue" ;;
    twice) what="had labels appended twice by the continue" ;;
    not-merged) what="had a frame not merged once after the continue" ;;
    other-files) what="had other files in the folder after the continue" ;;
  esac
  echo "  $count states $what"
done
zero_tails=$(sort -u "$work/zero-tails" | wc -l)
[ "$zero_tails" = 0 ] ||
  echo "  $zero_tails states had a scene ending in zero bytes after its own, beside its label" \
    "file and record"
renumbered=$(wc -l < "$work/renumbered")
[ "$renumbered" = 0 ] ||
  echo "  $renumbered states had their files on another device number than the logged run's"
[ "$renumbered" = "$states" ] ||
  echo "  $((states - renumbered)) states had their files on the logged run's device number"
if [ -n "${FRAMELABELS_REPLAY_KEEP:-}" ]; then
  mkdir -p "$FRAMELABELS_REPLAY_KEEP"
  cp "$work/log" "$work/states"* "$work/phases"* "$FRAMELABELS_REPLAY_KEEP"
  echo "kept in $FRAMELABELS_REPLAY_KEEP: $disk_replay build $FRAMELABELS_REPLAY_KEEP/log" \
    "$(stat -c %s "$work/image") PREFIX EXTRA IMAGE makes a state of a states file's line again"
fi
echo "$fs, $company: logged in $(((logged - started) / 1000000)) ms," \
  "replayed in $(((ended - logged) / 1000000)) ms"
[ $failures = 0 ]
