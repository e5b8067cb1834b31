#!/usr/bin/env python3
"""Writes a Windows icon file whose entries are PNG images, in the order given.

Usage: make-ico.py OUT.ico IMAGE.png...

Each image must be a square 8-bit RGBA PNG of 1 to 256 pixels. The file is an ICONDIR (reserved 0,
type 1, count), one 16-byte ICONDIRENTRY per image (width and height, where 0 stands for 256; no
palette; 1 plane; 32 bits per pixel; the byte size and offset of the image) and then the PNG files
themselves, byte for byte.
"""
import struct
import sys

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def pngSize(data, name):
    if data[:8] != SIGNATURE or data[12:16] != b"IHDR":
        raise SystemExit("%s: not a PNG file" % name)
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256:
        raise SystemExit("%s: %dx%d, an icon entry must be square and at most 256 pixels" % (name, width, height))
    if (depth, colour) != (8, 6):
        raise SystemExit("%s: an icon entry must be 8-bit RGBA" % name)
    return width


def icoBytes(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, bodies = b"", b""
    for size, data in images:
        side = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    return head + entries + bodies


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    images = []
    for name in sys.argv[2:]:
        data = open(name, "rb").read()
        images.append((pngSize(data, name), data))
    sizes = [size for size, _ in images]
    if len(set(sizes)) != len(sizes):
        raise SystemExit("two entries of the same size: %s" % sizes)
    with open(sys.argv[1], "wb") as out:
        out.write(icoBytes(images))
    print("%s: %s" % (sys.argv[1], ", ".join(str(s) for s in sizes)))
