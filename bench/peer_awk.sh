#!/bin/bash
# What a user might write instead: a shell loop that merges each frame with awk and rm.
marker='This povray file contains only the labels'
for ((i = 1; i <= 9999; i++)); do
  printf -v n '%04d' "$i"
  [ -f "FRAME$n.pov" ] || break
  awk -v marker="$marker" '
    { sub(/\r$/, "") }
    $0 == "\032" { exit }
    { line = substr($0, 1, 200) }
    !found { if (index(line, marker)) found = 1; next }
    { sub(/ +$/, "", line); printf "%s\r\n", line }
  ' "FRAME${n}_TXT.pov" >>"FRAME$n.pov" && rm "FRAME${n}_TXT.pov"
done
echo "Finished! Press ENTER to exit"
read -r _
