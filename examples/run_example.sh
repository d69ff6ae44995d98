#!/bin/sh
# Runs framelabels on a copy of the bundled example frames and shows what it changed;
# renders the merged frames to PNG where POV-Ray is installed, and says why when it cannot.
set -eu
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
frames=$(cd "$(dirname "$0")/frames" && pwd)
# The copy goes beside the tool, into its build folder, afresh on every run; EXAMPLE_DIR names
# another folder, which is used as it is.
if [ -n "${EXAMPLE_DIR:-}" ]; then
  scratch=$EXAMPLE_DIR
else
  scratch=$(dirname "$tool")/example
  rm -rf "$scratch"
fi
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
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
if ! command -v povray >/dev/null 2>&1; then
  echo "== POV-Ray is not installed; install the povray and povray-includes packages to render"
  exit 0
fi
rendered=
failed=0
for scene in FRAME????.pov; do
  image=${scene%.pov}.png
  if povray "+I$scene" "+O$image" +W320 +H240 +A0.3 -D -V >render.log 2>&1 && [ -s "$image" ]; then
    rendered="$rendered $scratch/$image"
  else
    failed=1
    echo "== $scene did not render; POV-Ray said:"
    grep -i -E "error|cannot|not found" render.log | head -n 5 | sed 's/^/   /'
  fi
done
rm -f render.log
[ -n "$rendered" ] && echo "== rendered:$rendered"
exit $failed
