#!/usr/bin/env python3
"""Re-encodes 8-bit RGBA PNG files in place, losslessly and smaller.

Usage: pngopt.py FILE.png...

rsvg-convert writes plain RGBA with a quick deflate. Here every fully transparent pixel gets
colour 0 (it is never seen), each row gets the filter that suits it best, deflate runs at its
highest level, and only the chunks a viewer needs are kept. The colour type stays RGBA, which
is what icon entries want; the pixels seen are exactly the same.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG file")
    i = 8
    while i < len(data):
        (n,) = struct.unpack(">I", data[i : i + 4])
        yield data[i + 4 : i + 8], data[i + 8 : i + 8 + n]
        i += 12 + n


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows, prev, k = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[k], bytearray(raw[k + 1 : k + 1 + stride])
        k += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                line[x] = (line[x] + paeth(a, b, c)) & 255
            elif kind != 0:
                raise ValueError("bad filter type %d" % kind)
        rows.append(line)
        prev = line
    return rows


def filtered(line, prev, bpp, kind):
    out = bytearray(len(line))
    for x in range(len(line)):
        a = line[x - bpp] if x >= bpp else 0
        b = prev[x]
        c = prev[x - bpp] if x >= bpp else 0
        pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[x] = (line[x] - pred) & 255
    return out


def encode(rows, bpp, adaptive):
    parts, prev = [], bytearray(len(rows[0]))
    for line in rows:
        if adaptive:
            # The usual heuristic: the filter whose output, read as signed bytes, sums smallest.
            tries = [filtered(line, prev, bpp, k) for k in range(5)]
            kind = min(range(5), key=lambda k: sum(v if v < 128 else 256 - v for v in tries[k]))
            best = tries[kind]
        else:
            kind, best = 0, line
        parts.append(bytes([kind]) + bytes(best))
        prev = line
    return zlib.compress(b"".join(parts), 9)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def optimise(path):
    data = open(path, "rb").read()
    idat, header = b"", None
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("%s: only 8-bit RGBA without interlacing is handled" % path)
    rows = unfilter(zlib.decompress(idat), width, height, 4)
    for line in rows:
        for x in range(3, len(line), 4):
            if line[x] == 0:
                line[x - 3 : x] = b"\0\0\0"
    body = min((encode(rows, 4, a) for a in (True, False)), key=len)
    out = SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", body) + chunk(b"IEND", b"")
    if len(out) < len(data):
        open(path, "wb").write(out)
    return len(data), min(len(out), len(data))


if __name__ == "__main__":
    for name in sys.argv[1:]:
        before, after = optimise(name)
        print("%s: %d -> %d bytes" % (name, before, after))
