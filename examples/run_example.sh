#!/bin/sh
# Runs framelabels on a scratch copy of the bundled example frames and shows what it changed;
# renders the merged frames to PNG where POV-Ray is installed.
set -eu
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
frames=$(cd "$(dirname "$0")/frames" && pwd)
scratch=${EXAMPLE_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/framelabels-example-XXXXXX")}
mkdir -p "$scratch"
cp "$frames"/*.pov "$scratch"/
cd "$scratch"
echo "== framelabels in $scratch"
status=0
echo | "$tool" || status=$?
echo "== exit status $status"
echo "== what changed"
for scene in FRAME????.pov; do
  echo "-- $scene: lines appended"
  diff "$frames/$scene" "$scene" | sed -n 's/^> /   /p' || true
done
left=$(ls *_TXT.pov 2>/dev/null || true)
echo "-- label files left: ${left:-none}"
if command -v povray >/dev/null 2>&1; then
  for scene in FRAME????.pov; do
    povray "+I$scene" "+O${scene%.pov}.png" +W320 +H240 +A0.3 -D -V >/dev/null 2>&1
  done
  echo "== rendered: $(ls "$scratch"/*.png | tr '\n' ' ')"
else
  echo "== POV-Ray is not installed; install the povray package to render the frames"
fi
