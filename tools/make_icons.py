#!/usr/bin/env python3
"""Draws the program's small icons as PNG files (run by hand; the PNGs are committed)."""
import math, struct, sys, zlib, os

def png(path, w, h, px):
    raw = b"".join(b"\x00" + bytes(px[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)

class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = bytearray(bytes(bg) * (w * h))
    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 4
            self.px[i:i + 4] = bytes(c)
    def fill(self, inside, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(x + 0.5, y + 0.5):
                    self.put(x, y, c)
    def save(self, path):
        png(path, self.w, self.h, self.px)

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

def icon(name, size, draw):
    c = Canvas(size, size)
    draw(c, size)
    c.save(os.path.join(OUT, name))

def add(c, s):
    c.fill(lambda x, y: math.hypot(x - s / 2, y - s / 2) < s * 0.46, (46, 160, 67, 255))
    c.fill(lambda x, y: (abs(x - s / 2) < s * 0.08 and abs(y - s / 2) < s * 0.3) or (abs(y - s / 2) < s * 0.08 and abs(x - s / 2) < s * 0.3), (255, 255, 255, 255))

def delete(c, s):
    c.fill(lambda x, y: math.hypot(x - s / 2, y - s / 2) < s * 0.46, (200, 40, 40, 255))
    c.fill(lambda x, y: min(seg_dist(x, y, s * .3, s * .3, s * .7, s * .7), seg_dist(x, y, s * .7, s * .3, s * .3, s * .7)) < s * 0.07, (255, 255, 255, 255))

def update(c, s):
    def ring(x, y):
        r = math.hypot(x - s / 2, y - s / 2)
        a = math.atan2(y - s / 2, x - s / 2)
        return s * 0.28 < r < s * 0.4 and not (-0.9 < a < -0.2)
    c.fill(ring, (40, 110, 200, 255))
    tip = (s * 0.82, s * 0.30)
    c.fill(lambda x, y: y < s * 0.42 and y > s * 0.12 and abs(x - tip[0]) < (y - s * 0.12) * 0.6, (40, 110, 200, 255))

def install(c, s):
    c.fill(lambda x, y: abs(x - s / 2) < s * 0.1 and s * 0.1 < y < s * 0.55, (60, 60, 180, 255))
    c.fill(lambda x, y: s * 0.45 < y < s * 0.75 and abs(x - s / 2) < (s * 0.75 - y), (60, 60, 180, 255))
    c.fill(lambda x, y: s * 0.8 < y < s * 0.9 and s * 0.15 < x < s * 0.85, (90, 90, 90, 255))

def image(c, s):
    c.fill(lambda x, y: s * .08 < x < s * .92 and s * .15 < y < s * .85, (90, 90, 90, 255))
    c.fill(lambda x, y: s * .14 < x < s * .86 and s * .21 < y < s * .79, (170, 215, 245, 255))
    c.fill(lambda x, y: s * .14 < x < s * .86 and y < s * .79 and y > s * .79 - (s * .35 - abs(x - s * .45) * .9), (70, 150, 70, 255))
    c.fill(lambda x, y: math.hypot(x - s * .7, y - s * .35) < s * .07, (250, 210, 60, 255))

def watchface(c, s):
    c.fill(lambda x, y: abs(x - s / 2) < s * .18 and (y < s * .25 or y > s * .75), (60, 60, 60, 255))
    c.fill(lambda x, y: math.hypot(x - s / 2, y - s / 2) < s * .32, (40, 40, 40, 255))
    c.fill(lambda x, y: math.hypot(x - s / 2, y - s / 2) < s * .26, (245, 245, 245, 255))
    c.fill(lambda x, y: min(seg_dist(x, y, s / 2, s / 2, s / 2, s * .3), seg_dist(x, y, s / 2, s / 2, s * .64, s / 2)) < s * .03, (40, 40, 40, 255))

def watchapp(c, s):
    c.fill(lambda x, y: abs(x - s / 2) < s * .18 and (y < s * .25 or y > s * .75), (60, 60, 60, 255))
    c.fill(lambda x, y: abs(x - s / 2) < s * .3 and abs(y - s / 2) < s * .3, (40, 40, 40, 255))
    for i in range(2):
        for j in range(2):
            cx, cy = s * (.4 + .2 * i), s * (.4 + .2 * j)
            c.fill(lambda x, y, cx=cx, cy=cy: abs(x - cx) < s * .07 and abs(y - cy) < s * .07, (240, 140, 30, 255))

def aboutpic(c, s):
    c.fill(lambda x, y: math.hypot(x - s / 2, y - s / 2) < s * .47, (34, 15, 191, 255))
    c.fill(lambda x, y: (abs(x - s / 2) < s * .07 and s * .28 < y < s * .75) or (abs(y - s * .3) < s * .06 and s * .25 < x < s * .75), (255, 255, 255, 255))

OUT = sys.argv[1] if len(sys.argv) > 1 else "."
icon("Add.png", 64, add)
icon("Delete.png", 64, delete)
icon("Install.png", 64, install)
icon("Image.png", 64, image)
icon("Update.png", 512, update)
icon("WatchFace.png", 64, watchface)
icon("Watchapp.png", 64, watchapp)
icon("icon_32x32@2x.png", 64, aboutpic)
noimg = Canvas(144, 168, (225, 225, 225, 255))
noimg.fill(lambda x, y: x < 2 or y < 2 or x > 142 or y > 166, (150, 150, 150, 255))
noimg.fill(lambda x, y: min(seg_dist(x, y, 40, 52, 104, 116), seg_dist(x, y, 104, 52, 40, 116)) < 4, (160, 160, 160, 255))
noimg.save(os.path.join(OUT, "noimage.png"))
