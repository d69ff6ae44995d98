#!/usr/bin/env python3
"""Writes a directory of benchmark frames: FRAMEnnnn.pov and FRAMEnnnn_TXT.pov.

generate.py DIR FRAMES LINES      FRAMES frames of LINES label lines each
generate.py DIR --huge-line BYTES one frame whose single label line holds BYTES bytes
"""
import os
import sys

MARKER = b"// This povray file contains only the labels\r\n"


def scene(index):
    return (b"#version 3.7;\r\ncamera { location <0, 2, -6> look_at <0, 0.8, 0> }\r\n"
            b"light_source { <-4, 6, -6> color rgb 1 }\r\n"
            b"sphere { <%d, 0.6, 0>, 0.6 pigment { color rgb <0.9, 0.2, 0.1> } }\r\n" % index)


def labels(index, lines):
    body = [b"#declare LabelFont = \"timrom.ttf\";\r\n", MARKER]
    for line in range(lines):
        body.append(b'text { ttf LabelFont "frame %d label %d" 0.05, 0 translate <%d, %d, -2> }  \r\n'
                    % (index, line, line % 7, line % 5))
    return b"".join(body)


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    if sys.argv[2] == "--huge-line":
        size = int(sys.argv[3])
        with open(os.path.join(directory, "FRAME0001.pov"), "wb") as out:
            out.write(scene(1))
        with open(os.path.join(directory, "FRAME0001_TXT.pov"), "wb") as out:
            out.write(MARKER)
            chunk = b"x" * (1 << 20)
            left = size
            while left > 0:
                out.write(chunk[:min(left, len(chunk))])
                left -= len(chunk)
            out.write(b"\r\ntext { ttf \"timrom.ttf\" \"after the long line\" 0.05, 0 }\r\n")
        return
    frames, lines = int(sys.argv[2]), int(sys.argv[3])
    for index in range(1, frames + 1):
        with open(os.path.join(directory, "FRAME%04d.pov" % index), "wb") as out:
            out.write(scene(index))
        with open(os.path.join(directory, "FRAME%04d_TXT.pov" % index), "wb") as out:
            out.write(labels(index, lines))


if __name__ == "__main__":
    main()
