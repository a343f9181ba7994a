#!/usr/bin/env python3
"""Draws every picture the client's windows, chat documents and local service
show: buttons, icons, level and power badges, faces, loudspeaker banners and
default pictures, as PNG files and GIF files (animated where the picture
moves: level badges, trumpets, faces as the service hands them out).

Everything is drawn here from simple shapes; nothing is copied. Only the
standard library is used, and the output is the same byte for byte on every
run: no time stamps, fixed compression settings, colours in a fixed order.

    tools/gen_ui_art.py --faces resources/client/QVChatFaceList.json --out DIR

DIR/app/ receives the application's own images (looked up by file name),
DIR/server/ what the service's image hosts hand out, laid out by URL path,
DIR/icons/ the program's icon for the desktop's launchers, laid out as the
icon theme folders are (hicolor/SIZE/apps/quaver.png), and DIR/index.txt the
list of every file written.
"""

import argparse
import json
import math
import pathlib
import struct
import sys
import zlib

# Samples per pixel side for anti-aliasing: each pixel's cover is measured on
# an SS x SS grid.
SS = 4


# --------------------------------------------------------------------------
# Colours


def rgb(text, alpha=255):
    """A colour from "rrggbb" with an alpha of 0..255."""
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


WHITE = rgb("ffffff")
BLACK = rgb("000000")
INK = rgb("333333")
GREY = rgb("9a9a9a")
LIGHT = rgb("dcdcdc")
RED = rgb("e0383e")
GREEN = rgb("2fa84f")
BLUE = rgb("2f7fd9")
GOLD = rgb("f2b418")
ORANGE = rgb("f07c1b")
PURPLE = rgb("8a3fd1")
TEAL = rgb("1aa6a0")
FACE_YELLOW = rgb("ffd23f")
FACE_EDGE = rgb("c98a12")


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(4))


# --------------------------------------------------------------------------
# Shapes: each is a function (x, y) -> bool over pixel coordinates (pixel
# (i, j) covers [i, i+1) x [j, j+1)), with a bounding box to limit the work.


class Shape:
    def __init__(self, inside, box):
        self.inside = inside
        self.box = box  # (x0, y0, x1, y1)


def circle(cx, cy, r):
    return Shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, (cx - r, cy - r, cx + r, cy + r))


def ellipse(cx, cy, rx, ry):
    return Shape(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0,
                 (cx - rx, cy - ry, cx + rx, cy + ry))


def ring(cx, cy, r_out, r_in):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return r_in * r_in <= d <= r_out * r_out
    return Shape(inside, (cx - r_out, cy - r_out, cx + r_out, cy + r_out))


def arc(cx, cy, r, width, start_deg, end_deg):
    """A stroke along a circle from start to end angle (degrees, 0 = right,
    90 = down, the screen's y axis)."""
    lo, hi = r - width / 2, r + width / 2
    a0, a1 = math.radians(start_deg), math.radians(end_deg)

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not lo <= d <= hi:
            return False
        a = math.atan2(y - cy, x - cx)
        while a < a0:
            a += 2 * math.pi
        return a <= a1
    return Shape(inside, (cx - hi, cy - hi, cx + hi, cy + hi))


def rect(x, y, w, h):
    return Shape(lambda px, py: x <= px <= x + w and y <= py <= y + h, (x, y, x + w, y + h))


def rounded(x, y, w, h, r):
    def inside(px, py):
        if not (x <= px <= x + w and y <= py <= y + h):
            return False
        qx = min(max(px, x + r), x + w - r)
        qy = min(max(py, y + r), y + h - r)
        return (px - qx) ** 2 + (py - qy) ** 2 <= r * r
    return Shape(inside, (x, y, x + w, y + h))


def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    n = len(points)

    def inside(x, y):
        hit = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return Shape(inside, (min(xs), min(ys), max(xs), max(ys)))


def line(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9
    half = width / 2

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        return (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= half * half
    return Shape(inside, (min(x0, x1) - half, min(y0, y1) - half, max(x0, x1) + half, max(y0, y1) + half))


def star_points(cx, cy, r_out, r_in, n=5, turn=-90.0):
    points = []
    for k in range(2 * n):
        r = r_out if k % 2 == 0 else r_in
        a = math.radians(turn + k * 180.0 / n)
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def star(cx, cy, r_out, r_in, n=5, turn=-90.0):
    return polygon(star_points(cx, cy, r_out, r_in, n, turn))


def heart(cx, cy, size):
    s = size / 2

    def inside(x, y):
        u = (x - cx) / s
        v = -(y - cy) / s + 0.25
        return (u * u + v * v - 1) ** 3 - u * u * v * v * v <= 0
    return Shape(inside, (cx - size, cy - size, cx + size, cy + size))


def union(*shapes):
    box = (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes),
           max(s.box[2] for s in shapes), max(s.box[3] for s in shapes))
    return Shape(lambda x, y: any(s.inside(x, y) for s in shapes), box)


def minus(shape, cut):
    return Shape(lambda x, y: shape.inside(x, y) and not cut.inside(x, y), shape.box)


# A 3 x 5 pixel font for the numbers on badges and the few letters drawn.
GLYPHS = {
    "0": ["111", "101", "101", "101", "111"],
    "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "011", "001", "111"],
    "4": ["101", "101", "111", "001", "001"],
    "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"],
    "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"],
    "9": ["111", "101", "111", "001", "111"],
    "?": ["111", "001", "011", "000", "010"],
    "V": ["101", "101", "101", "101", "010"],
    "z": ["111", "001", "010", "100", "111"],
}


def text_width(text, scale=1):
    return (len(text) * 4 - 1) * scale


def text_shape(text, x, y, scale=1):
    """`text` in the pixel font, its top left corner at the whole pixel (x,
    y), each font pixel `scale` pixels wide."""
    covered = set()
    for k, ch in enumerate(text):
        for j, row in enumerate(GLYPHS[ch]):
            for i, bit in enumerate(row):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            covered.add((x + (k * 4 + i) * scale + dx, y + j * scale + dy))
    return Shape(lambda px, py: (math.floor(px), math.floor(py)) in covered,
                 (x, y, x + text_width(text, scale), y + 5 * scale))


# --------------------------------------------------------------------------
# Canvas: straight RGBA bytes, painted with cover masks.

_mask_cache = {}


def cover(shape, w, h, key=None):
    """The fraction of each pixel inside `shape`, as a dict of index -> cover
    for the pixels it touches. Masks under the same key are computed once."""
    if key is not None and (key, w, h) in _mask_cache:
        return _mask_cache[(key, w, h)]
    x0, y0, x1, y1 = shape.box
    result = {}
    step = 1.0 / SS
    offsets = [(i + 0.5) * step for i in range(SS)]
    for j in range(max(0, math.floor(y0)), min(h, math.ceil(y1) + 1)):
        for i in range(max(0, math.floor(x0)), min(w, math.ceil(x1) + 1)):
            hits = 0
            for oy in offsets:
                for ox in offsets:
                    if shape.inside(i + ox, j + oy):
                        hits += 1
            if hits:
                result[j * w + i] = hits / (SS * SS)
    if key is not None:
        _mask_cache[(key, w, h)] = result
    return result


class Canvas:
    def __init__(self, w, h, background=(0, 0, 0, 0)):
        self.w = w
        self.h = h
        self.px = [list(background) for _ in range(w * h)]

    def paint(self, shape, colour, key=None):
        mask = cover(shape, self.w, self.h, key)
        r, g, b, a = colour
        for index, c in mask.items():
            src_a = a / 255.0 * c
            if src_a <= 0:
                continue
            dst = self.px[index]
            dst_a = dst[3] / 255.0
            out_a = src_a + dst_a * (1 - src_a)
            if out_a <= 0:
                continue
            for k, s in enumerate((r, g, b)):
                dst[k] = (s * src_a + dst[k] * dst_a * (1 - src_a)) / out_a
            dst[3] = out_a * 255.0
        return self

    def rgba_bytes(self):
        out = bytearray()
        for p in self.px:
            out += bytes(max(0, min(255, round(v))) for v in p)
        return bytes(out)


# --------------------------------------------------------------------------
# File formats


def png_bytes(canvas):
    raw = bytearray()
    data = canvas.rgba_bytes()
    stride = canvas.w * 4
    for j in range(canvas.h):
        raw.append(0)  # filter: none
        raw += data[j * stride:(j + 1) * stride]

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def lzw(indices, min_code_size):
    """GIF's variable-width LZW, packed into bytes least significant bit
    first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def fresh():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = fresh()
    emit(clear, width)
    prefix = ()
    for k in indices:
        grown = prefix + (k,)
        if grown in table:
            prefix = grown
            continue
        emit(table[prefix], width)
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            # The decoder learns each entry one code later than we make it,
            # so the width grows once the code after the last one needs it.
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = fresh()
        prefix = (k,)
    if prefix:
        emit(table[prefix], width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif_bytes(frames, delays_cs):
    """An animated (or, with one frame, still) GIF: one global palette, index
    0 transparent, each frame a full picture shown for its entry of
    `delays_cs` (hundredths of a second), looping for ever."""
    w, h = frames[0].w, frames[0].h
    quantised = []
    colours = set()
    for frame in frames:
        pixels = []
        data = frame.rgba_bytes()
        for i in range(0, len(data), 4):
            r, g, b, a = data[i:i + 4]
            if a < 128:
                pixels.append(None)
            else:
                colour = (r & 0xF8, g & 0xF8, b & 0xF8)
                pixels.append(colour)
                colours.add(colour)
        quantised.append(pixels)
    shift = 0xF8
    while len(colours) > 255:
        shift = (shift << 1) & 0xFF
        colours = {(r & shift, g & shift, b & shift) for r, g, b in colours}
        quantised = [[None if p is None else (p[0] & shift, p[1] & shift, p[2] & shift) for p in f]
                     for f in quantised]
    palette = [(0, 0, 0)] + sorted(colours)
    size_bits = max(1, math.ceil(math.log2(len(palette))))
    while len(palette) < (1 << size_bits):
        palette.append((0, 0, 0))
    index_of = {c: i for i, c in enumerate(palette) if i > 0}
    min_code_size = max(2, size_bits)

    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", w, h, 0x80 | (size_bits - 1), 0, 0)
    for c in palette:
        out += bytes(c)
    if len(frames) > 1:
        out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for pixels, delay_cs in zip(quantised, delays_cs):
        # Disposal 2 (back to the transparent background) before the next
        # frame, transparency on, index 0.
        out += b"\x21\xF9\x04" + struct.pack("<BHB", (2 << 2) | 1, delay_cs, 0) + b"\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        indices = [0 if p is None else index_of[p] for p in pixels]
        data = lzw(indices, min_code_size)
        out.append(min_code_size)
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out.append(len(block))
            out += block
        out.append(0)
    out.append(0x3B)
    return bytes(out)


# --------------------------------------------------------------------------
# Pictures


def badge_number(c, text, colour=WHITE, cx=None, cy=None, scale=1):
    cx = c.w / 2 if cx is None else cx
    cy = c.h / 2 if cy is None else cy
    x = round(cx - text_width(text, scale) / 2)
    y = round(cy - 5 * scale / 2)
    c.paint(text_shape(text, x + 1, y + 1, scale), rgb("000000", 110))
    c.paint(text_shape(text, x, y, scale), colour)


def glint(c, frame, frames, colour=rgb("ffffff", 170)):
    """A light stripe crossing the picture from left to right, one step per
    frame; the last frame is left plain."""
    if frame >= frames - 1:
        return
    x = -4 + (c.w + 8) * frame / (frames - 2 if frames > 2 else 1)
    c.paint(polygon([(x, 0), (x + 4, 0), (x - 2, c.h), (x - 6, c.h)]), colour)


def vip_colour(level):
    """Star colours by tier of ten levels, cycling through a fixed list."""
    tiers = ["f2b418", "f07c1b", "e0383e", "d13f9b", "8a3fd1", "2f7fd9", "1aa6a0", "2fa84f",
             "7a8b99", "b8860b", "c0392b", "16a085", "34495e"]
    return rgb(tiers[(level - 1) // 10 % len(tiers)])


def star_badge(level, frame=0, frames=1, colour=None):
    c = Canvas(20, 20)
    colour = colour or vip_colour(level)
    c.paint(star(10, 10.5, 10, 4.6), mix(colour, BLACK, 0.35), key="star-edge")
    c.paint(star(10, 10.5, 8.6, 3.9), colour, key="star-body")
    glint(c, frame, frames)
    badge_number(c, str(level), cy=11)
    return c


def purple_badge(level, frame=0, frames=1):
    c = Canvas(20, 20)
    diamond = [(10, 1), (19, 8), (10, 19), (1, 8)]
    c.paint(polygon(diamond), rgb("5b1f96"), key="diamond-edge")
    c.paint(polygon([(10, 2.6), (17.2, 8), (10, 17.2), (2.8, 8)]), PURPLE, key="diamond-body")
    glint(c, frame, frames)
    badge_number(c, str(level), cy=9)
    return c


def peer_badge(level, frame=0, frames=1):
    """A crown whose points show the peer level (1 to 5)."""
    c = Canvas(20, 20)
    base = [(2, 16), (18, 16), (18, 6), (14, 10), (10, 3), (6, 10), (2, 6)]
    c.paint(polygon(base), rgb("a86b00"), key="crown-edge")
    c.paint(polygon([(3.2, 15), (16.8, 15), (16.8, 8.4), (14, 11.4), (10, 5), (6, 11.4), (3.2, 8.4)]),
            GOLD, key="crown-body")
    gems = [RED, BLUE, GREEN, PURPLE, WHITE]
    for k in range(level):
        c.paint(circle(4 + k * 3, 17.8, 1.2), gems[k % len(gems)])
    glint(c, frame, frames)
    return c


def power_colour(power):
    if power >= 255:
        return RED
    if power == 254:
        return GREY
    if power >= 6:
        return ORANGE
    if power >= 4:
        return TEAL
    return BLUE


def power_badge(power):
    c = Canvas(20, 20)
    shield = [(10, 1), (18, 4), (17, 12), (10, 19), (3, 12), (2, 4)]
    colour = power_colour(power)
    c.paint(polygon(shield), mix(colour, BLACK, 0.35), key="shield-edge")
    c.paint(polygon([(10, 2.5), (16.6, 5), (15.8, 11.5), (10, 17.4), (4.2, 11.5), (3.4, 5)]), colour,
            key="shield-body")
    badge_number(c, str(power), cy=9.5)
    return c


def face(code, frame=0, frames=1, size=24):
    """A round face whose expression follows the face code ("/smile",
    "/cry" ...); codes without a drawing of their own get one picked by
    their letters."""
    c = Canvas(size, size)
    s = size / 24.0
    cx = cy = size / 2
    bob = (1 if frame % 2 else 0) * s if frames > 1 else 0
    cy += bob
    word = code.strip("/").lower()
    kinds = ["smile", "laugh", "grin", "wink", "shy", "cool", "cry", "sad", "angry", "surprise",
             "sleepy", "think", "kiss", "heart", "rose", "bye"]
    if word not in kinds:
        word = kinds[sum(word.encode()) % len(kinds)]
    if word == "heart":
        beat = 1.0 + (0.12 if frame % 2 else 0.0)
        c.paint(heart(cx, cy - bob + 1 * s, 17 * s * beat), RED)
        c.paint(circle(cx - 4 * s, cy - bob - 2 * s, 2 * s), rgb("ffffff", 140))
        return c
    if word == "rose":
        c.paint(line(cx, cy, cx, size - 1, 1.8 * s), GREEN)
        c.paint(ellipse(cx + 3 * s, cy + 6 * s, 3 * s, 1.5 * s), GREEN)
        for k in range(5):
            a = math.radians(k * 72 + frame * 10)
            c.paint(circle(cx + 4 * s * math.cos(a), cy - 3 * s + 4 * s * math.sin(a), 4 * s), rgb("c81d4e"))
        c.paint(circle(cx, cy - 3 * s, 3 * s), rgb("8e1236"))
        return c
    face_colour = rgb("ff8a5c") if word == "angry" else FACE_YELLOW
    c.paint(circle(cx, cy, 11 * s), FACE_EDGE)
    c.paint(circle(cx, cy, 10 * s), face_colour)
    blink = frames > 1 and frame == frames - 1
    ex, ey = 4 * s, -2.5 * s

    def eye(side, shut=False):
        x = cx + side * ex
        if shut or blink:
            c.paint(line(x - 1.8 * s, cy + ey, x + 1.8 * s, cy + ey, 1.2 * s), INK)
        else:
            c.paint(ellipse(x, cy + ey, 1.4 * s, 2 * s), INK)

    if word == "cool":
        c.paint(rounded(cx - 8.5 * s, cy - 5 * s, 7.5 * s, 4.5 * s, 1.5 * s), INK)
        c.paint(rounded(cx + 1 * s, cy - 5 * s, 7.5 * s, 4.5 * s, 1.5 * s), INK)
        c.paint(line(cx - 1 * s, cy - 3.5 * s, cx + 1 * s, cy - 3.5 * s, 1 * s), INK)
    elif word == "wink":
        eye(-1)
        c.paint(line(cx + 2 * s, cy + ey, cx + 6 * s, cy + ey, 1.2 * s), INK)
    elif word in ("sleepy",):
        eye(-1, True)
        eye(1, True)
        c.paint(text_shape("z", round(cx + 5 * s), round(2 * s - bob)), BLUE)
    elif word == "angry":
        eye(-1)
        eye(1)
        c.paint(line(cx - 7 * s, cy - 7 * s, cx - 2 * s, cy - 5 * s, 1.4 * s), INK)
        c.paint(line(cx + 7 * s, cy - 7 * s, cx + 2 * s, cy - 5 * s, 1.4 * s), INK)
    else:
        eye(-1)
        eye(1)

    if word in ("smile", "wink", "cool", "bye", "shy"):
        c.paint(arc(cx, cy + 1 * s, 5.5 * s, 1.4 * s, 20, 160), INK)
    elif word == "laugh":
        c.paint(minus(ellipse(cx, cy + 3.5 * s, 5.5 * s, 4 * s), rect(0, 0, size, cy + 3 * s)), INK)
    elif word == "grin":
        c.paint(rounded(cx - 5.5 * s, cy + 2 * s, 11 * s, 4 * s, 1.5 * s), INK)
        c.paint(rect(cx - 4.5 * s, cy + 2.8 * s, 9 * s, 1.4 * s), WHITE)
    elif word in ("sad", "cry", "angry"):
        c.paint(arc(cx, cy + 10 * s, 5 * s, 1.4 * s, 215, 325), INK)
    elif word == "surprise":
        c.paint(ellipse(cx, cy + 4.5 * s, 2.4 * s, 3 * s), INK)
    elif word == "sleepy":
        c.paint(line(cx - 2.5 * s, cy + 5 * s, cx + 2.5 * s, cy + 5 * s, 1.2 * s), INK)
    elif word == "think":
        c.paint(line(cx - 3 * s, cy + 5 * s, cx + 3 * s, cy + 4 * s, 1.2 * s), INK)
        for k in range(3):
            c.paint(circle(cx + 7 * s, cy - 6 * s - k * 2.5 * s, (0.8 + 0.3 * k) * s), GREY)
    elif word == "kiss":
        c.paint(heart(cx + 1 * s, cy + 5 * s, 4 * s), RED)

    if word in ("shy", "kiss"):
        c.paint(ellipse(cx - 6 * s, cy + 2 * s, 2.2 * s, 1.3 * s), rgb("f06a7a", 200))
        c.paint(ellipse(cx + 6 * s, cy + 2 * s, 2.2 * s, 1.3 * s), rgb("f06a7a", 200))
    if word == "cry":
        drop = (frame % 3) * 2 * s if frames > 1 else 0
        c.paint(ellipse(cx - 4.5 * s, cy + 2 * s + drop, 1.2 * s, 2 * s), rgb("4aa3ff"))
        c.paint(ellipse(cx + 4.5 * s, cy + 2 * s + drop, 1.2 * s, 2 * s), rgb("4aa3ff"))
    if word == "bye":
        wave = (frame % 2) * 2 * s if frames > 1 else 0
        c.paint(ellipse(size - 4 * s, cy - 2 * s - wave, 3 * s, 4 * s), face_colour)
    return c


def speaker_glyph(c, x, y, s, colour):
    """A loudspeaker cone facing right, its box at (x, y), s points high."""
    c.paint(rect(x, y + s * 0.32, s * 0.28, s * 0.36), colour)
    c.paint(polygon([(x + s * 0.2, y + s * 0.32), (x + s * 0.62, y), (x + s * 0.62, y + s),
                     (x + s * 0.2, y + s * 0.68)]), colour)


def waves(c, x, cy, s, colour, count=2):
    for k in range(count):
        r = s * (0.25 + 0.2 * k)
        c.paint(arc(x, cy, r, s * 0.09, -50, 50), colour)


def mic_glyph(c, cx, top, s, colour):
    c.paint(rounded(cx - s * 0.18, top, s * 0.36, s * 0.55, s * 0.18), colour)
    c.paint(arc(cx, top + s * 0.35, s * 0.3, s * 0.08, 10, 170), colour)
    c.paint(line(cx, top + s * 0.66, cx, top + s * 0.85, s * 0.08), colour)
    c.paint(line(cx - s * 0.2, top + s * 0.87, cx + s * 0.2, top + s * 0.87, s * 0.08), colour)


def camera_glyph(c, x, y, w, h, colour):
    c.paint(rounded(x, y + h * 0.2, w * 0.68, h * 0.6, h * 0.12), colour)
    c.paint(polygon([(x + w * 0.7, y + h * 0.5), (x + w, y + h * 0.22), (x + w, y + h * 0.78)]), colour)


def slash(c, colour=RED, width=1.8):
    c.paint(line(2, c.h - 2, c.w - 2, 2, width + 1.2), WHITE)
    c.paint(line(2, c.h - 2, c.w - 2, 2, width), colour)


def cross(c, x, y, r, colour=RED, width=1.6):
    c.paint(line(x - r, y - r, x + r, y + r, width), colour)
    c.paint(line(x - r, y + r, x + r, y - r, width), colour)


def pill(w, h, colour):
    c = Canvas(w, h)
    c.paint(rounded(0, 0, w, h, h / 2), mix(colour, BLACK, 0.3))
    c.paint(rounded(1, 1, w - 2, h - 2, h / 2 - 1), colour)
    c.paint(rounded(3, 2, w - 6, h / 2 - 2, h / 4), rgb("ffffff", 60))
    return c


def apply_mic_button(withdraw):
    c = pill(72, 26, RED if withdraw else GREEN)
    mic_glyph(c, 14, 4, 18, WHITE)
    if withdraw:
        c.paint(line(6, 22, 22, 4, 1.6), WHITE)
    # Three bars: people queueing (apply) or leaving the queue (withdraw).
    for k in range(3):
        c.paint(rounded(30 + k * 12, 8, 8, 10, 2), rgb("ffffff", 230 - k * 60))
    return c


def save_button(saved):
    c = Canvas(24, 24)
    c.paint(star(12, 12.8, 11, 4.8), rgb("a86b00") if saved else GREY)
    c.paint(star(12, 12.8, 9.2, 4.0), GOLD if saved else WHITE)
    return c


def video_button(open_):
    c = Canvas(20, 20)
    camera_glyph(c, 1, 3, 18, 14, GREEN if open_ else GREY)
    if not open_:
        slash(c)
    return c


def volume_button(muted, colour=BLUE):
    c = Canvas(20, 20)
    speaker_glyph(c, 1, 3, 14, colour if not muted else GREY)
    if muted:
        cross(c, 15.5, 10, 2.8)
    else:
        waves(c, 10, 10, 20, colour)
    return c


def microphone_button(muted):
    c = Canvas(20, 20)
    mic_glyph(c, 10, 1, 19, GREY if muted else BLUE)
    if muted:
        slash(c)
    return c


def music_button(pause):
    c = Canvas(24, 24)
    c.paint(circle(12, 12, 11.5), mix(BLUE, BLACK, 0.3))
    c.paint(circle(12, 12, 10.5), BLUE)
    if pause:
        c.paint(rect(8, 7, 3, 10), WHITE)
        c.paint(rect(13, 7, 3, 10), WHITE)
    else:
        c.paint(polygon([(9, 6.5), (18, 12), (9, 17.5)]), WHITE)
    return c


def network_icon(level):
    """Five signal bars, `level` of them lit (0: no line at all)."""
    c = Canvas(20, 16)
    lit = GREEN if level >= 4 else (ORANGE if level >= 2 else RED)
    for k in range(5):
        h = 3 + k * 2.6
        c.paint(rect(1 + k * 3.8, 15 - h, 2.8, h), lit if k < level else LIGHT)
    if level == 0:
        cross(c, 15, 4, 2.6)
    return c


def music_status(index):
    c = Canvas(16, 16)
    heights = [(6, 11, 4), (11, 5, 9), (4, 8, 12)][index % 3]
    for k, h in enumerate(heights):
        c.paint(rect(2 + k * 4.5, 15 - h, 3, h), BLUE)
    return c


def eye_icon(open_):
    c = Canvas(20, 20)
    colour = BLUE if open_ else GREY
    if open_:
        c.paint(minus(ellipse(10, 10, 9, 5.5), ellipse(10, 10, 7.4, 4)), colour)
        c.paint(circle(10, 10, 3), colour)
    else:
        c.paint(arc(10, 4, 8.5, 1.6, 40, 140), colour)
        for x in (4, 10, 16):
            c.paint(line(x, 12, x + (x - 10) * 0.2, 15.5, 1.3), colour)
    return c


def seller_icon():
    c = Canvas(20, 20)
    c.paint(arc(10, 7, 3.6, 1.6, 180, 360), rgb("b5651d"))
    c.paint(rounded(3, 7, 14, 12, 2), ORANGE)
    c.paint(circle(10, 13, 3), GOLD)
    c.paint(text_shape("1", 9, 11), rgb("b5651d"))
    return c


def small_loud(big):
    c = Canvas(15, 15)
    colour = RED if big else ORANGE
    speaker_glyph(c, 0.5, 2, 11, colour)
    waves(c, 7, 7.5, 15 if big else 11, colour, 2 if big else 1)
    return c


def banner(colour, frame=0, frames=1, w=76, h=19):
    c = Canvas(w, h)
    c.paint(rounded(0, 0, w, h, 4), mix(colour, BLACK, 0.35))
    c.paint(rounded(1, 1, w - 2, h - 2, 3.5), colour)
    speaker_glyph(c, 3, 3, 13, WHITE)
    for k in range(3):
        x = 22 + k * 16 + (frame * 4 if frames > 1 else 0)
        c.paint(rounded(x % (w - 26) + 20, 7, 10, 5, 2.5), rgb("ffffff", 200))
    glint(c, frame, frames)
    return c


def trumpet(big, frame=0, frames=1):
    c = Canvas(69, 19)
    colour = RED if big else ORANGE
    c.paint(polygon([(4, 7), (30, 5), (48, 1), (48, 18), (30, 14), (4, 12)]), mix(colour, BLACK, 0.3))
    c.paint(polygon([(5, 8), (30, 6.5), (47, 2.5), (47, 16.5), (30, 12.5), (5, 11)]), colour)
    c.paint(rect(1, 6.5, 4, 6), GOLD)
    for k in range(3 if big else 2):
        r = 5 + k * 5 + (frame % 3) * 1.5 if frames > 1 else 5 + k * 5
        c.paint(arc(48, 9.5, r, 1.6, -45, 45), colour)
    return c


def system_trumpet(frame=0, frames=1):
    """The service's own announcements in the loudspeaker log: a small blue
    trumpet with a gold mouthpiece, its sound waves widening frame by
    frame."""
    c = Canvas(24, 18)
    c.paint(polygon([(2, 7), (11, 6), (17, 1.5), (17, 16.5), (11, 12), (2, 11)]), mix(BLUE, BLACK, 0.3))
    c.paint(polygon([(3, 7.8), (11, 6.9), (16, 3), (16, 15), (11, 11.1), (3, 10.2)]), BLUE)
    c.paint(rect(0.5, 6.8, 2.5, 4.4), GOLD)
    for k in range(2):
        r = 3 + k * 3.2 + ((frame % 3) * 0.8 if frames > 1 else 0)
        c.paint(arc(17, 9, r, 1.3, -50, 50), BLUE)
    return c


def camera_small():
    c = Canvas(16, 16)
    camera_glyph(c, 1, 2, 14, 12, GREEN)
    return c


def mute_small():
    c = Canvas(16, 16)
    mic_glyph(c, 8, 1, 15, GREY)
    slash(c, width=1.6)
    return c


def broadcast_icon(system):
    c = Canvas(20, 20)
    if system:
        # A bell: announcements of the service.
        c.paint(union(arc(10, 9, 6, 1.5, 180, 360), rect(4, 9, 12, 5)), ORANGE)
        c.paint(rect(2, 13, 16, 2.5), ORANGE)
        c.paint(circle(10, 17, 2), ORANGE)
    else:
        c.paint(polygon([(2, 8), (12, 3), (12, 17), (2, 12)]), BLUE)
        c.paint(rect(1, 7.5, 3, 5), mix(BLUE, BLACK, 0.3))
        waves(c, 12, 10, 16, BLUE, 2)
    return c


def check_icon():
    c = Canvas(16, 16)
    c.paint(rounded(0, 0, 16, 16, 3), BLUE)
    c.paint(line(4, 8.5, 7, 11.5, 2), WHITE)
    c.paint(line(7, 11.5, 12.5, 4.5, 2), WHITE)
    return c


def not_found_face():
    c = Canvas(24, 24)
    c.paint(circle(12, 12, 11), GREY)
    c.paint(circle(12, 12, 10), LIGHT)
    badge_number(c, "?", colour=INK, scale=2)
    return c


def default_chat_face():
    c = Canvas(24, 24)
    c.paint(ring(12, 12, 11, 9.6), GREY)
    c.paint(circle(8, 10, 1.4), GREY)
    c.paint(circle(16, 10, 1.4), GREY)
    c.paint(line(8, 16, 16, 16, 1.4), GREY)
    return c


def login_source(kind):
    c = Canvas(16, 16)
    if kind == "web":
        c.paint(ring(8, 8, 7.5, 6.3), BLUE)
        c.paint(minus(ellipse(8, 8, 3.6, 7), ellipse(8, 8, 2.4, 6)), BLUE)
        c.paint(rect(1, 7.4, 14, 1.2), BLUE)
    elif kind == "android":
        c.paint(minus(circle(8, 9, 6), rect(0, 9, 16, 8)), GREEN)
        c.paint(rounded(2, 10, 12, 5.5, 1.5), GREEN)
        c.paint(circle(5.8, 6.8, 0.8), WHITE)
        c.paint(circle(10.2, 6.8, 0.8), WHITE)
        c.paint(line(4, 1.5, 5.5, 3.8, 0.9), GREEN)
        c.paint(line(12, 1.5, 10.5, 3.8, 0.9), GREEN)
    else:
        c.paint(rounded(3.5, 0.5, 9, 15, 2), INK)
        c.paint(rect(4.8, 2.5, 6.4, 10), rgb("9fd3ff"))
        c.paint(circle(8, 14, 0.8), WHITE)
    return c


def span_icon(kind):
    """The small pictures in front of private-log lines, one per kind of
    line."""
    c = Canvas(16, 16)
    if kind == "PropsPic":  # a gift
        c.paint(rect(2, 6, 12, 9), RED)
        c.paint(rect(1, 4, 14, 3), mix(RED, BLACK, 0.2))
        c.paint(rect(7, 4, 2, 11), GOLD)
        c.paint(arc(5.5, 4, 2.2, 1.2, 180, 360), GOLD)
        c.paint(arc(10.5, 4, 2.2, 1.2, 180, 360), GOLD)
    elif kind == "RoomMsgPic":  # a room broadcast
        c.paint(polygon([(2, 6), (10, 2), (10, 14), (2, 10)]), PURPLE)
        waves(c, 10, 8, 12, PURPLE, 2)
    elif kind == "QuestionPic":  # a private word: a speech bubble
        c.paint(rounded(1, 1, 14, 10, 3), BLUE)
        c.paint(polygon([(4, 10), (8, 10), (3, 15)]), BLUE)
        for x in (5, 8, 11):
            c.paint(circle(x, 6, 1), WHITE)
    elif kind == "WarnningPic":  # a warning
        c.paint(polygon([(8, 1), (15.5, 15), (0.5, 15)]), ORANGE)
        c.paint(rect(7.2, 5.5, 1.6, 5.5), WHITE)
        c.paint(rect(7.2, 12, 1.6, 1.6), WHITE)
    elif kind == "HintInfoPic":  # a hint
        c.paint(circle(8, 8, 7.5), TEAL)
        c.paint(rect(7.1, 7, 1.8, 6), WHITE)
        c.paint(circle(8, 4.5, 1.1), WHITE)
    else:  # CallBoardPic: a notice pinned to a board
        c.paint(rect(1.5, 3, 13, 11.5), rgb("c8965a"))
        c.paint(rect(3, 5, 10, 8), rgb("fff6dc"))
        for y in (7, 9, 11):
            c.paint(line(4.5, y, 11.5, y, 0.8), GREY)
        c.paint(circle(8, 3, 1.6), RED)
    return c


def award_badge(multiple):
    """The badge of a lucky gift's award, one per multiple: a medal with the
    multiple on a ribbon; the award's count is written beside it."""
    colour = {10: GREEN, 50: BLUE, 500: ORANGE, 1000: RED}[multiple]
    c = Canvas(36, 20)
    c.paint(rounded(8, 4, 27, 12, 6), mix(colour, BLACK, 0.25))
    c.paint(rounded(9, 5, 25, 10, 5), colour)
    c.paint(circle(9, 10, 8.5), mix(GOLD, BLACK, 0.3))
    c.paint(circle(9, 10, 7), GOLD)
    c.paint(star(9, 10, 5, 2.2), rgb("fff2b3"))
    badge_number(c, str(multiple), WHITE, cx=22.5, cy=10)
    return c


def silhouette(w, h, background, figure):
    c = Canvas(w, h)
    c.paint(rect(0, 0, w, h), background)
    s = min(w, h)
    c.paint(circle(w / 2, h * 0.4, s * 0.2), figure)
    c.paint(minus(ellipse(w / 2, h * 0.98, s * 0.38, s * 0.32), rect(0, h, w, h)), figure)
    return c


def stock_photo(number):
    """A stock photo of the local service: a figure on a coloured ground,
    each number its own colours."""
    grounds = ["7fb3d5", "f5b041", "82e0aa", "f1948a", "bb8fce", "76d7c4", "f8c471", "85c1e9",
               "d7bde2", "a3e4d7"]
    hair = ["3b2314", "111111", "8d5524", "c68642", "5a3825"]
    c = silhouette(80, 80, rgb(grounds[number % len(grounds)]), rgb("f0c8a0"))
    c.paint(minus(circle(40, 29, 17), rect(0, 29, 80, 40)), rgb(hair[number % len(hair)]))
    c.paint(circle(34, 33, 1.6), INK)
    c.paint(circle(46, 33, 1.6), INK)
    c.paint(arc(40, 36, 5, 1.4, 30, 150), INK)
    c.paint(minus(ellipse(40, 80, 30, 24), rect(0, 80, 80, 10)), rgb(grounds[(number + 3) % len(grounds)]))
    return c


def room_picture(ground=rgb("2c3e50"), band=rgb("8e44ad")):
    c = Canvas(120, 90)
    c.paint(rect(0, 0, 120, 90), ground)
    c.paint(polygon([(20, 0), (40, 0), (70, 75), (30, 75)]), rgb("ffffff", 35))
    c.paint(rect(0, 72, 120, 18), band)
    mic_glyph(c, 60, 22, 48, LIGHT)
    return c


def theme_picture(tile=rgb("34495e")):
    c = Canvas(48, 48)
    c.paint(rounded(0, 0, 48, 48, 6), tile)
    colours = [BLUE, ORANGE, GREEN, PURPLE]
    for k in range(4):
        x = 6 + (k % 2) * 19
        y = 6 + (k // 2) * 19
        c.paint(rounded(x, y, 17, 17, 3), colours[k])
    return c


def anchor_picture():
    c = silhouette(60, 60, rgb("5d6d7e"), rgb("d5d8dc"))
    c.paint(star(48, 12, 9, 4), GOLD)
    return c


def gift_picture(w=48, ribbon=GOLD, box=RED):
    c = Canvas(w, w)
    s = w / 48
    c.paint(rect(6 * s, 20 * s, 36 * s, 26 * s), box)
    c.paint(rect(3 * s, 13 * s, 42 * s, 9 * s), mix(box, BLACK, 0.2))
    c.paint(rect(21 * s, 13 * s, 6 * s, 33 * s), ribbon)
    c.paint(ellipse(16 * s, 10 * s, 7 * s, 4 * s), ribbon)
    c.paint(ellipse(32 * s, 10 * s, 7 * s, 4 * s), ribbon)
    return c


def flower_strip(index):
    """The flower line of the chat: a row of blooms, each index its own
    colours."""
    petals = ["e74c3c", "f1c40f", "e91e63", "9b59b6", "ff7f50"]
    c = Canvas(289, 20)
    colour = rgb(petals[index % len(petals)])
    for k in range(12):
        x = 12 + k * 24
        c.paint(line(x, 12, x, 20, 1.4), GREEN)
        for p in range(5):
            a = math.radians(p * 72 + index * 12)
            c.paint(circle(x + 3.6 * math.cos(a), 8 + 3.6 * math.sin(a), 3), colour)
        c.paint(circle(x, 8, 2.2), GOLD)
    return c


def firework(big, frame=0, frames=1):
    c = Canvas(48, 48)
    colours = [RED, GOLD, BLUE, GREEN, PURPLE, ORANGE]
    rays = 12 if big else 8
    reach = (8 + 12 * (frame + 1) / frames) if frames > 1 else 20
    for k in range(rays):
        a = math.radians(k * 360 / rays)
        x = 24 + reach * math.cos(a)
        y = 24 + reach * math.sin(a)
        c.paint(line(24 + 4 * math.cos(a), 24 + 4 * math.sin(a), x, y, 1.6), colours[k % len(colours)])
        c.paint(circle(x, y, 2.2 if big else 1.6), colours[(k + 2) % len(colours)])
    c.paint(circle(24, 24, 3), WHITE)
    return c


def peer_title_badge(frame=0, frames=1):
    c = Canvas(48, 16)
    c.paint(rounded(0, 0, 48, 16, 8), rgb("a86b00"))
    c.paint(rounded(1, 1, 46, 14, 7), GOLD)
    c.paint(star(8, 8, 5.5, 2.4), WHITE)
    c.paint(text_shape("V", 17, 5), rgb("7a4a00"))
    c.paint(text_shape("1", 23, 5), rgb("7a4a00"))
    c.paint(text_shape("7", 27, 5), rgb("7a4a00"))
    glint(c, frame, frames)
    return c


# --------------------------------------------------------------------------
# The catalogue


def animated(draw, delays_cs):
    """One frame per entry of `delays_cs`, each shown that long."""
    frames = len(delays_cs)
    return ("gif", [draw(k, frames) for k in range(frames)], list(delays_cs))


def still(canvas):
    return ("png", canvas)


def still_gif(canvas):
    return ("gif", [canvas], [0])


# Frame delays, in hundredths of a second. A chat log shows many moving
# pictures at once and redraws for each step of each of them, so every
# picture changes at most two and a half times a second on average and no
# step is shorter than a fifth of a second; the pictures still read as moving.
# Level badges: a glint crosses, then the plain badge rests.
BADGE_DELAYS_CS = (20, 20, 20, 240)
# Faces: a rest, a bob down and up, a blink.
FACE_DELAYS_CS = (100, 40, 40, 20)
# Trumpets' sound waves widen step by step.
TRUMPET_DELAYS_CS = (40, 40, 40)
# A firework gift bursts wider step by step.
FIREWORK_DELAYS_CS = (40, 40, 40, 40)

# Patterned names and the values they take (the bounds the windows rely on).
PEER_LEVELS = range(1, 6)
QUAVER_STAR_LEVELS = range(1, 128)
PURPLE_VIP_LEVELS = range(1, 10)
VIP_LEVELS = range(1, 137)
POWER_LEVELS = range(1, 256)
NETWORK_LEVELS = range(0, 6)
MUSIC_STATUS = range(0, 3)
FLOWERS = range(0, 5)
# The multiples of a lucky gift's awards that have a badge of their own.
AWARD_MULTIPLES = (10, 50, 500, 1000)
STOCK_PHOTOS = range(0, 10)
# The two firework gifts (big, small) whose pictures the chat names by id.
FIREWORK_GIFTS = {100000172: True, 100000173: False}
# The local service's gift catalogue: a rose and a sports car, each a box of
# its own colours (ribbon, box).
LOCAL_GIFTS = {11: (GREEN, RED), 12: (GOLD, BLUE)}
# The local service's themes and rooms, each in colours of its own (a
# theme's tile; a room's ground and band), so the hall shows them with
# pictures of their own rather than the defaults.
LOCAL_THEMES = {7: "1f618d", 8: "117864"}
LOCAL_ROOMS = {101: ("1f6f8b", "e67e22"), 102: ("4a235a", "c0392b")}
# The sizes of the program's icon: menus, launchers and docks.
ICON_SIZES = (48, 128, 256)
PEER_BADGE = "zell/img2012/20120330/U2623P708T1D106F3DT20100513181357.gif"


def catalogue(faces):
    """Every file to write: relative path -> ("png", canvas) or ("gif",
    frames, each frame's delay)."""
    art = {}
    app = "app/"
    art[app + "Btn_apply_mic.png"] = still(apply_mic_button(False))
    art[app + "Btn_unApply_mic.png"] = still(apply_mic_button(True))
    art[app + "Btn_home_save.png"] = still(save_button(False))
    art[app + "Btn_home_save_is.png"] = still(save_button(True))
    art[app + "Btn_home_video_open.png"] = still(video_button(True))
    art[app + "Btn_home_video_close.png"] = still(video_button(False))
    art[app + "Btn_home_volume.png"] = still(volume_button(False))
    art[app + "Btn_home_volume_close.png"] = still(volume_button(True))
    art[app + "Btn_room_play_volume.png"] = still(volume_button(False, GREEN))
    art[app + "Btn_room_play_volume_close.png"] = still(volume_button(True, GREEN))
    art[app + "Btn_room_microphone_volume.png"] = still(microphone_button(False))
    art[app + "Btn_room_microphone_volume_close.png"] = still(microphone_button(True))
    art[app + "Btn_muisc_play.png"] = still(music_button(False))
    art[app + "Btn_muisc_pause.png"] = still(music_button(True))
    for n in NETWORK_LEVELS:
        art[app + "Icon_network%d.png" % n] = still(network_icon(n))
    for n in MUSIC_STATUS:
        art[app + "Icon_muisc_play_status%d.png" % n] = still(music_status(n))
    art[app + "Icon_room_himit.png"] = still(eye_icon(False))
    art[app + "Icon_room_unhimit.png"] = still(eye_icon(True))
    art[app + "Icon_room_limit_speak.png"] = still(mute_small())
    art[app + "Icon_user_photo.png"] = still(camera_small())
    art[app + "Icon_user_seller.png"] = still(seller_icon())
    for n in POWER_LEVELS:
        art[app + "Icon_user_power%d.png" % n] = still(power_badge(n))
    for n in PEER_LEVELS:
        art[app + "Icon_peer%d.gif" % n] = animated(lambda k, f, n=n: peer_badge(n, k, f), BADGE_DELAYS_CS)
        art[app + "Icon_peer%d.png" % n] = still(peer_badge(n))
    for n in QUAVER_STAR_LEVELS:
        art[app + "QuaverStar%d.gif" % n] = animated(lambda k, f, n=n: star_badge(n, k, f), BADGE_DELAYS_CS)
    for n in PURPLE_VIP_LEVELS:
        art[app + "PurpleVip%d.gif" % n] = animated(lambda k, f, n=n: purple_badge(n, k, f), BADGE_DELAYS_CS)
    for n in VIP_LEVELS:
        art[app + "Icon_vip%d.png" % n] = still(star_badge(n) if n <= 127 else purple_badge(n - 127))
    art[app + "Icon_small_loud.png"] = still(small_loud(False))
    art[app + "Icon_big_loud.png"] = still(small_loud(True))
    art[app + "Icon_system_loud.png"] = still(banner(BLUE))
    art[app + "Icon_gold_loud.png"] = still(banner(GOLD))
    art[app + "Icon_smalltrumpet.gif"] = animated(lambda k, f: trumpet(False, k, f), TRUMPET_DELAYS_CS)
    art[app + "Icon_bigtrumpet.gif"] = animated(lambda k, f: trumpet(True, k, f), TRUMPET_DELAYS_CS)
    art[app + "Icon_systemTrumpet.gif"] = animated(system_trumpet, TRUMPET_DELAYS_CS)
    art[app + "Icon_room_broadcast.png"] = still(broadcast_icon(False))
    art[app + "Icon_system_broadcast.png"] = still(broadcast_icon(True))
    art[app + "Icon_page_selected.png"] = still(check_icon())
    art[app + "Icon_notFound.png"] = still(not_found_face())
    art[app + "Web.png"] = still(login_source("web"))
    art[app + "android.png"] = still(login_source("android"))
    art[app + "iphone.png"] = still(login_source("iphone"))
    for kind in ("PropsPic", "RoomMsgPic", "QuestionPic", "WarnningPic", "HintInfoPic", "CallBoardPic"):
        art[app + kind + ".png"] = still(span_icon(kind))
    for multiple in AWARD_MULTIPLES:
        art[app + "Award_b_%d.png" % multiple] = still(award_badge(multiple))
    art[app + "IM_default_chatFace.png"] = still(default_chat_face())
    art[app + "Default_user_photo.png"] = still(silhouette(80, 80, rgb("e5e8eb"), rgb("aab2bd")))
    art[app + "Default_room_pic.png"] = still(room_picture())
    art[app + "Default_room_theme_pic.png"] = still(theme_picture())
    art[app + "Default_popularity_anthor.png"] = still(anchor_picture())
    art[app + "Default_gift.png"] = still(gift_picture())
    for n in FLOWERS:
        art[app + "flower%d.png" % n] = still(flower_strip(n))
    for image, code in faces:
        art[app + image + ".png"] = still(face(code))
        art["server/zell/EmotionsImage/" + image + ".gif"] = animated(
            lambda k, f, code=code: face(code, k, f), FACE_DELAYS_CS)

    server = "server/zell/"
    for n in STOCK_PHOTOS:
        art[server + "client/3.0/face/80/%d.png" % n] = still(stock_photo(n))
    art["server/" + PEER_BADGE] = animated(peer_title_badge, BADGE_DELAYS_CS)
    for gift, big in FIREWORK_GIFTS.items():
        art[server + "2011/03/17/thumbnail/%d_a_t.png" % gift] = still(firework(big))
        art[server + "gift/%d_a_p.gif" % gift] = animated(lambda k, f, big=big: firework(big, k, f),
                                                          FIREWORK_DELAYS_CS)
    for gift, (ribbon, box) in LOCAL_GIFTS.items():
        art[server + "gift/%d_a_p.gif" % gift] = still_gif(gift_picture(48, ribbon, box))
    for theme, tile in LOCAL_THEMES.items():
        art[server + "client/treeicon/mobile/%d.png" % theme] = still(theme_picture(rgb(tile)))
    # The client asks for a room's picture by this name; the bytes are a PNG,
    # and the local service's image host says so in its content type.
    for room, (ground, band) in LOCAL_ROOMS.items():
        art["server/upload/activities/%d.jpg" % room] = still(room_picture(rgb(ground), rgb(band)))
    for size in ICON_SIZES:
        art["icons/hicolor/%dx%d/apps/quaver.png" % (size, size)] = still(app_icon(size))
    return art


def tilted_ellipse(cx, cy, rx, ry, degrees):
    turn = math.radians(degrees)
    cos, sin = math.cos(turn), math.sin(turn)

    def inside(x, y):
        dx, dy = x - cx, y - cy
        return ((dx * cos + dy * sin) / rx) ** 2 + ((dy * cos - dx * sin) / ry) ** 2 <= 1.0
    r = max(rx, ry)
    return Shape(inside, (cx - r, cy - r, cx + r, cy + r))


def app_icon(size):
    """The program's icon: a white quaver (an eighth note) on a blue tile."""
    c = Canvas(size, size)
    s = size / 100.0
    c.paint(rounded(4 * s, 4 * s, 92 * s, 92 * s, 20 * s), mix(BLUE, BLACK, 0.3))
    c.paint(rounded(6 * s, 6 * s, 88 * s, 88 * s, 18 * s), BLUE)
    c.paint(rounded(6 * s, 6 * s, 88 * s, 40 * s, 18 * s), rgb("ffffff", 36))
    c.paint(tilted_ellipse(40 * s, 70 * s, 14 * s, 10 * s, -22), WHITE)
    c.paint(rect(50.5 * s, 20 * s, 4.5 * s, 50 * s), WHITE)
    c.paint(polygon([(p[0] * s, p[1] * s) for p in
                     [(52, 20), (55, 20), (60, 27), (68, 33), (74, 42), (75, 52), (71, 62),
                      (69, 61), (71, 52), (68, 44), (62, 39), (55, 36), (52, 36)]]), WHITE)
    return c


def read_faces(path):
    """The face table: [(picture name, code)], checked so that no code is
    the start of another (a chat text is cut into faces greedily)."""
    entries = json.loads(pathlib.Path(path).read_text(encoding="utf-8"))
    faces = []
    for entry in entries:
        image, code = entry["image"], entry["code"]
        if not image or "/" in image or image.startswith("."):
            sys.exit("face table: picture name %r is not a plain file name" % image)
        faces.append((image, code))
    codes = [code for _, code in faces]
    for a in codes:
        for b in codes:
            if a is not b and b.startswith(a):
                sys.exit("face table: code %r is the start of %r" % (a, b))
    if len(set(image for image, _ in faces)) != len(faces):
        sys.exit("face table: a picture name is listed twice")
    return faces


def encode(entry):
    if entry[0] == "png":
        return png_bytes(entry[1])
    return gif_bytes(entry[1], entry[2])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--faces", required=True, help="the face table (JSON)")
    parser.add_argument("--out", required=True, help="the folder to write into")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    art = catalogue(read_faces(args.faces))
    names = sorted(art)
    for name in names:
        path = out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        data = encode(art[name])
        # Unchanged files keep their time stamps, so nothing downstream
        # rebuilds for nothing.
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)
    (out / "index.txt").write_text("".join(name + "\n" for name in names), encoding="utf-8")


if __name__ == "__main__":
    main()
