# Decodes a PNG to RGB rows (8-bit truecolour or indexed of 1-8 bits, every
# filter), and box-scales an image to fit a square the way the thumbnailer
# says it does, to compare the two pixel for pixel without any library.
import struct, sys, zlib


def decode(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, plte = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            plte = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    channels = 3 if ctype == 2 else 1
    bpp = max(1, depth * channels // 8)
    stride = (w * depth * channels + 7) // 8
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if ctype == 2:
            rows.append([tuple(line[3 * x:3 * x + 3]) for x in range(w)])
        else:
            per = 8 // depth
            idx = [(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1) for x in range(w)]
            rows.append([plte[i] for i in idx])
    return w, h, rows


def fit(w, h, size):
    if w <= size and h <= size:
        return w, h
    if w >= h:
        return size, max(1, h * size // w)
    return max(1, w * size // h), size


def box(w, h, rows, size):
    ow, oh = fit(w, h, size)
    out = []
    for y in range(oh):
        y0 = y * h // oh
        y1 = max(y0 + 1, (y + 1) * h // oh)
        line = []
        for x in range(ow):
            x0 = x * w // ow
            x1 = max(x0 + 1, (x + 1) * w // ow)
            n = (x1 - x0) * (y1 - y0)
            s = [0, 0, 0]
            for sy in range(y0, y1):
                for sx in range(x0, x1):
                    for k in range(3):
                        s[k] += rows[sy][sx][k]
            line.append(tuple((v + n // 2) // n for v in s))
        out.append(line)
    return ow, oh, out


if __name__ == "__main__":
    # png_pixels.py SIZE FULL.png THUMB.png: 0 when THUMB is FULL box-scaled.
    size, full, thumb = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    want = box(*decode(full), size)
    got = decode(thumb)
    if (got[0], got[1]) != (want[0], want[1]):
        sys.exit("size %dx%d, expected %dx%d" % (got[0], got[1], want[0], want[1]))
    for y in range(want[1]):
        for x in range(want[0]):
            if got[2][y][x] != want[2][y][x]:
                sys.exit("pixel %d,%d is %s, expected %s" % (x, y, got[2][y][x], want[2][y][x]))
