#!/bin/sh
# readme_recovery_test.sh TOOL: the README's commands for finishing the frames after a run that
# stopped at frame 3 leave every frame merged under its own number. The commands are taken from
# the README itself, between its recovery markers.
set -eu
tool=$(realpath "$1")
readme=$(realpath "$(dirname "$0")/../README.md")
emulator=${FRAMELABELS_EMULATOR:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-recovery-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/frames"
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$emulator" "$tool" > "$work/bin/framelabels"
chmod +x "$work/bin/framelabels"
cd "$work/frames"
marker="This povray file contains only the labels"
for n in 1 2 3 4 5; do
  printf 'scene %d\r\n' $n > "$(printf 'FRAME%04d.pov' $n)"
  printf '// %s\nlabel %d\n' "$marker" $n > "$(printf 'FRAME%04d_TXT.pov' $n)"
done
printf 'label 3, its marker forgotten\n' > FRAME0003_TXT.pov
status=0
echo | PATH="$work/bin:$PATH" framelabels >/dev/null 2>&1 || status=$?
[ $status = 24 ] || { echo "the first run ended $status, not 24 at frame 3"; exit 1; }
# Step 1 of the README: mend the cause.
printf '// %s\nlabel 3\n' "$marker" > FRAME0003_TXT.pov
# Step 3: the README's commands, as they stand there.
sed -n '/<!-- recovery:begin -->/,/<!-- recovery:end -->/p' "$readme" | grep -v -e '^<!--' -e '^```' \
  > "$work/recovery.sh"
[ -s "$work/recovery.sh" ] || { echo "no recovery commands in the README"; exit 1; }
PATH="$work/bin:$PATH" sh -e "$work/recovery.sh" >/dev/null 2>&1 || {
  echo "the README's commands failed"; exit 1; }
failed=0
for n in 1 2 3 4 5; do
  expected=$(printf 'scene %d\r\nlabel %d\r\n' $n $n | od -An -c)
  actual=$(od -An -c < "$(printf 'FRAME%04d.pov' $n)")
  [ "$actual" = "$expected" ] || { echo "frame $n: $actual"; failed=1; }
  [ ! -e "$(printf 'FRAME%04d_TXT.pov' $n)" ] || { echo "frame $n: label file left"; failed=1; }
done
[ ! -e rest ] || { echo "the folder rest is left"; failed=1; }
[ $failed = 0 ] && echo "the README's recovery merged frames 3 to 5 under their own numbers"
exit $failed
