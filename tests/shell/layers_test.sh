#!/bin/sh
# The layers, top to bottom: each folder of the tool includes only itself and the folders below
# it, only platform/ includes a platform half's own headers (platform/linux/, platform/windows/),
# and the top floor (frame_labels/) reaches the platform only through the layers below it: it
# includes nothing of platform/. Prints every include that breaks this; fails if there is one.
cd "$(dirname "$0")/../.." || exit 2
layers="frame_labels process_end console_lines record_files failures platform"
rank() {
  i=0
  for layer in $layers; do
    [ "$layer" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
broken=0
checked=0
for folder in $layers; do
  own=$(rank "$folder")
  for file in $(find "$folder" -name '*.cpp' -o -name '*.h'); do
    checked=$((checked + 1))
    for included in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
      top=${included%%/*}
      below=$(rank "$top")
      if [ "$below" -ge 0 ] && [ "$below" -lt "$own" ]; then
        echo "$file includes $included, a layer above its own"
        broken=1
      fi
      if [ "$folder" = frame_labels ] && [ "$top" = platform ]; then
        echo "$file includes $included: the top floor speaks to the layers below it"
        broken=1
      fi
      case $included in
        platform/linux/* | platform/windows/*)
          if [ "$folder" != platform ]; then
            echo "$file includes $included, a platform half's own header"
            broken=1
          fi ;;
      esac
    done
  done
done
[ "$checked" -gt 0 ] || { echo "no source found"; exit 2; }
exit $broken
