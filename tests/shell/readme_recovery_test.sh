#!/bin/sh
# readme_recovery_test.sh TOOL [FROM]: the README's recovery after a run that stopped early, run
# as it stands there, leaves every frame merged once under its own number and no label file
# behind: its one line, framelabels-from --continue, after a label file without its marker
# (status 24 at frame 3, mended first), after an interrupt inside frame 3, and after a continue
# that was interrupted inside frame 3 in turn; and where no record tells (the folder copied
# without its attributes), the continue stops at frame 3 and each of the two words it names
# settles it: --cut-appended after an interrupt inside frame 3, --keep-ending where the scene's
# own last line is the first label line. Each step's commands are the code block after its marker
# (<!-- recovery:NAME -->) in the README; both man pages and the Windows README must give the same
# commands. FROM is framelabels-from, by default beside TOOL.
set -eu
tool=$(realpath "$1")
from=$(realpath "${2:-$(dirname "$1")/framelabels-from}")
sources=$(realpath "$(dirname "$0")/../..")
readme=$sources/README.md
# Where the tools were cross-built: the emulator that runs them (words, as a shell splits them).
emulator=${FRAMELABELS_EMULATOR:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-recovery-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$emulator" "$tool" > "$work/bin/framelabels"
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$emulator" "$from" > "$work/bin/framelabels-from"
chmod +x "$work/bin/framelabels" "$work/bin/framelabels-from"
PATH="$work/bin:$PATH"
marker="This povray file contains only the labels"
fail() { echo "$*"; exit 1; }

# block NAME [FILE]: the lines of the code block that follows <!-- recovery:NAME --> in FILE (the
# README), without their indentation.
block() {
  awk -v marker="<!-- recovery:$1 -->" '
    { sub(/^ +/, "") }
    state == 0 && $0 == marker { state = 1; next }
    state == 1 && /^```/ { state = 2; next }
    state == 2 && /^```/ { exit }
    state == 2 { print }' "${2:-$readme}"
}
for name in continue cut-appended keep-ending; do
  [ -n "$(block $name)" ] || fail "the README has no commands after <!-- recovery:$name -->"
done

# contains TEXT_FILE NAME: whether the README's block NAME stands in the text, line by line with
# the indentation left out.
contains() {
  sed 's/^ *//' "$1" > "$work/text"
  block "$2" > "$work/block"
  awk 'NR == FNR { want[++count] = $0; next }
       { line[++lines] = $0 }
       END {
         for (start = 1; start + count - 1 <= lines; start++) {
           for (i = 1; i <= count && line[start + i - 1] == want[i]; i++) ;
           if (i > count) exit 0
         }
         exit 1
       }' "$work/block" "$work/text"
}
LC_ALL=C MANWIDTH=250 man -l "$sources/docs/framelabels.1" > "$work/man.txt" 2>/dev/null
for name in continue cut-appended keep-ending; do
  contains "$work/man.txt" $name || fail "framelabels(1) does not give the README's $name commands"
done
LC_ALL=C MANWIDTH=250 man -l "$sources/docs/framelabels-from.1" > "$work/man-from.txt" 2>/dev/null
contains "$work/man-from.txt" continue ||
  fail "framelabels-from(1) does not give the README's continue commands"
# The same lines for cmd in both READMEs.
for cmd_line in 'echo.| framelabels-from --continue' 'echo.| framelabels-from --continue --cut-appended'; do
  for readme_of in "$readme" "$sources/docs/README-windows.txt"; do
    grep -qF "$cmd_line" "$readme_of" || fail "$readme_of does not give the line for cmd: $cmd_line"
  done
done
grep -qF 'echo.| framelabels-from --continue --keep-ending' "$sources/docs/README-windows.txt" ||
  fail "the Windows README does not give --keep-ending for cmd"

# step NAME [STATUS]: runs the README's commands of that step in the current folder, which end
# with STATUS (0 unless given); each is the continue, which says that it goes on from frame 3.
step() {
  block "$1" > "$work/$1.sh"
  status=0
  sh -e "$work/$1.sh" > "$work/$1.out" 2>&1 || status=$?
  [ "$status" = "${2:-0}" ] || {
    cat "$work/$1.out"; fail "the README's $1 commands ended $status, not ${2:-0}"; }
  grep -q '^framelabels-from: going on from frame 3, the lowest label file left (FRAME0003_TXT.pov)' \
    "$work/$1.out" || { cat "$work/$1.out"; fail "the README's $1 commands did not go on from frame 3"; }
}

# frames DIR: frames 1 to 5 in DIR/frames, the current folder from then on, each a scene line and
# a label line behind the marker; $work/merged3 is what frame 3 holds once merged.
frames() {
  mkdir -p "$1/frames"
  cd "$1/frames"
  for n in 1 2 3 4 5; do
    printf 'scene %d\r\n' $n > "$(printf 'FRAME%04d.pov' $n)"
    printf '// %s\nlabel %d\n' "$marker" $n > "$(printf 'FRAME%04d_TXT.pov' $n)"
  done
  printf 'scene 3\r\nlabel 3\r\n' > "$work/merged3"
}

# A frame of many labels, and what merging it appends: at first lines as a run writes them
# otherwise (trailing blanks gone, a CR LF line, a line cut after 200 bytes, a lone brace), then
# so many that a run stopped once the scene has grown is still inside it.
long_frame3() {
  {
    printf '#declare Frame = 3;\r\n// %s\r\n' "$marker"
    printf 'blanks behind   \r\n'
    awk 'BEGIN { line = ""; for (i = 0; i < 230; i++) line = line "x"; print line }'
    printf '}\n'
  } > FRAME0003_TXT.pov
  {
    printf 'scene 3\r\nblanks behind\r\n'
    awk 'BEGIN { line = ""; for (i = 0; i < 200; i++) line = line "x"; printf "%s\r\n", line }'
    printf '}\r\n'
  } > "$work/merged3"
  awk 'BEGIN { for (i = 1; i <= 250000; i++) printf "text { \"3.%d\" }\n", i }' >> FRAME0003_TXT.pov
  awk 'BEGIN { for (i = 1; i <= 250000; i++) printf "text { \"3.%d\" }\r\n", i }' >> "$work/merged3"
}

# The current folder holds frames 1 to 5 merged once each, and no label file.
check_merged() {
  failed=0
  for n in 1 2 4 5; do
    expected=$(printf 'scene %d\r\nlabel %d\r\n' $n $n | od -An -c)
    actual=$(od -An -c < "$(printf 'FRAME%04d.pov' $n)")
    [ "$actual" = "$expected" ] || { echo "$1: frame $n: $actual"; failed=1; }
  done
  cmp -s FRAME0003.pov "$work/merged3" || {
    echo "$1: frame 3 is not its scene and its labels once:"; cmp FRAME0003.pov "$work/merged3" || :
    failed=1; }
  for left in FRAME*_TXT.pov; do
    [ ! -e "$left" ] || { echo "$1: $left left"; failed=1; }
  done
  [ $failed = 0 ] || exit 1
}

# Stopped at frame 3 by a label file without its marker: mend it, go on from frame 3.
frames "$work/marker"
printf 'label 3, its marker forgotten\n' > FRAME0003_TXT.pov
status=0
echo | framelabels > "$work/run.out" 2>&1 || status=$?
[ $status = 24 ] || { cat "$work/run.out"; fail "the run ended $status, not 24 at frame 3"; }
printf '// %s\nlabel 3\n' "$marker" > FRAME0003_TXT.pov
step continue
check_merged "after a missing marker"
cd "$work" && rm -rf "$work/marker"

# interrupt_in_frame3 COMMAND...: the command, run in the current folder, interrupted inside
# frame 3, which it leaves partly merged. It is stopped once frame 3's scene has grown by more
# than a page, and only then gets SIGINT, so that the interrupt meets it inside the frame; the
# interrupt completes the line in progress and ends it.
interrupt_in_frame3() {
  grown=$(($(wc -c < FRAME0003.pov) + 4096))
  # A program started in the background of a script ignores SIGINT unless told otherwise.
  env --default-signal=INT "$@" < /dev/null > "$work/run.out" 2> "$work/run.err" &
  run=$!
  while [ "$(wc -c < FRAME0003.pov)" -le $grown ]; do
    kill -0 $run 2>/dev/null || { cat "$work/run.err"; fail "$* ended before frame 3 grew"; }
  done
  kill -STOP $run
  if [ ! -e FRAME0003_TXT.pov ]; then
    kill -KILL $run
    fail "frame 3 was merged before $* could be stopped inside it"
  fi
  kill -INT $run
  kill -CONT $run
  status=0
  wait $run || status=$?
  [ $status = 0 ] || { cat "$work/run.err"; fail "the interrupted $* ended $status, not 0"; }
  grep -q '^framelabels: error (200): program aborting due to control-C event$' "$work/run.err" ||
    { cat "$work/run.err"; fail "no interrupt report"; }
  # Frame 3 partly merged: whole lines of its labels appended, its label file kept.
  [ -e FRAME0003_TXT.pov ] || fail "frame 3's label file is gone after the interrupt"
  size=$(wc -c < FRAME0003.pov)
  [ "$size" -lt "$(wc -c < "$work/merged3")" ] && cmp -s -n "$size" FRAME0003.pov "$work/merged3" &&
    [ "$(tail -c 1 FRAME0003.pov | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "frame 3 is not partly merged in whole lines after $* was interrupted"
}

# interrupted DIR [copy]: frames 1 to 5 in DIR/frames with the long frame 3 (and the copy
# DIR/frames.orig), framelabels interrupted inside frame 3.
interrupted() {
  frames "$1"
  long_frame3
  [ "${2:-}" != copy ] || cp -a "$1/frames" "$1/frames.orig"
  interrupt_in_frame3 framelabels
}

# Interrupted inside frame 3: the one line. The continue puts back what the run appended.
interrupted "$work/interrupt"
step continue
check_merged "after an interrupt, continued"
cd "$work" && rm -rf "$work/interrupt"

# Interrupted inside frame 3, then the continue interrupted inside frame 3 in turn: the next
# continue mends what both left.
interrupted "$work/twice"
interrupt_in_frame3 framelabels-from --continue
step continue
check_merged "after an interrupted continue, continued"
cd "$work" && rm -rf "$work/twice"

# no_record_for_frame3 DIR: the frames copied without their attributes into DIR, the current
# folder from then on, and the continue there, which stops at frame 3 with status 3, saying how
# many label lines the scene ends with and the two words that settle it.
no_record_for_frame3() {
  cp -r . "$1"
  cd "$1"
  step continue 3
  grep -q "^framelabels: frame 3: FRAME0003.pov ends with $2 of the .* label lines* of FRAME0003_TXT.pov" \
    "$work/continue.out" || { cat "$work/continue.out"; fail "the continue named no count at frame 3"; }
  grep -qF -- '--cut-appended' "$work/continue.out" && grep -qF -- '--keep-ending' "$work/continue.out" ||
    { cat "$work/continue.out"; fail "the continue named no way to settle frame 3"; }
}

# Interrupted inside frame 3, then no record: the lines it appended go, and on.
interrupted "$work/interrupt-copied"
lines=$(($(wc -l < FRAME0003.pov) - 1))
no_record_for_frame3 "$work/copied" "$lines"
step cut-appended
check_merged "after an interrupt, copied without its record, its labels cut"
cd "$work" && rm -rf "$work/interrupt-copied" "$work/copied"

# Stopped at frame 3 by a missing marker, its scene's own last line the first label line, then no
# record: the line stays the scene's own, and on.
frames "$work/own"
printf 'scene 3\r\nlabel 3\r\n' > FRAME0003.pov
printf 'label 3, its marker forgotten\n' > FRAME0003_TXT.pov
status=0
echo | framelabels > "$work/run.out" 2>&1 || status=$?
[ $status = 24 ] || { cat "$work/run.out"; fail "the run ended $status, not 24 at frame 3"; }
printf '// %s\nlabel 3\n' "$marker" > FRAME0003_TXT.pov
printf 'scene 3\r\nlabel 3\r\nlabel 3\r\n' > "$work/merged3"
no_record_for_frame3 "$work/own-copied" 1
step keep-ending
check_merged "where the scene's own last line is a label line, copied without its record"

echo "the README's recovery merged every frame once under its own number, in each case"
