#!/usr/bin/env python3
"""What a user might write instead: a plain Python merge with buffered writes."""
import os

MARKER = b"This povray file contains only the labels"


def merge(label_path, scene_path):
    with open(label_path, "rb") as label_file:
        data = label_file.read()
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()
    with open(scene_path, "ab") as scene:
        found = False
        for number, line in enumerate(lines):
            if number < len(lines) - 1 or data.endswith(b"\n"):
                if line.endswith(b"\r"):
                    line = line[:-1]
            if line == b"\x1a":
                break
            line = line[:200]
            if not found:
                found = MARKER in line
                continue
            scene.write(line.rstrip(b" ") + b"\r\n")
    os.remove(label_path)


def main():
    for index in range(1, 10000):
        scene = "FRAME%04d.pov" % index
        if not os.path.isfile(scene):
            break
        merge("FRAME%04d_TXT.pov" % index, scene)
    print("Finished! Press ENTER to exit")
    input()


if __name__ == "__main__":
    main()
