#!/usr/bin/env python3
"""The fastest straightforward merge a user might write: iterate the label file's lines and write
through Python's buffered file, which hands the lines to the system in large blocks and never
syncs them: the lines of a frame may still be in the buffer, or only in the system's memory, when
its label file is deleted."""
import os

MARKER = b"This povray file contains only the labels"


def merge(label_path, scene_path):
    with open(label_path, "rb") as labels, open(scene_path, "ab") as scene:
        found = False
        for line in labels:
            if line.endswith(b"\n"):
                line = line[:-1]
                if line.endswith(b"\r"):
                    line = line[:-1]
            if line == b"\x1a":
                if not found:
                    continue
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
