#!/usr/bin/env python3
"""Draws the window's bitmaps (24-bit BMP). RGB 255,0,128 is the transparent key."""
import math
import struct

KEY = (255, 0, 128)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[KEY] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, width, c):
        # Points within width/2 of the segment.
        dx, dy = x1 - x0, y1 - y0
        ll = dx * dx + dy * dy
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / ll))
                if math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= width / 2:
                    self.set(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, c)

    def save(self, path):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in reversed(range(self.h)):
            line = bytearray()
            for r, g, b in self.px[y]:
                line += bytes((b, g, r))
            data += line + bytes(row - len(line))
        header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
        info = struct.pack('<IiiHHIIiiII', 40, self.w, self.h, 1, 24, 0, len(data), 3780, 3780, 0, 0)
        with open(path, 'wb') as f:
            f.write(header + info + data)


def pin(path, angle, body, dark, light):
    """A push pin: round head, short collar, thin needle, along `angle`."""
    c = Canvas(24, 24)
    ux, uy = math.cos(angle), math.sin(angle)
    hx, hy = 12 - 6 * ux, 12 - 6 * uy          # head centre
    tip = (12 + 10 * ux, 12 + 10 * uy)
    c.line(hx + 4 * ux, hy + 4 * uy, tip[0], tip[1], 1.6, (96, 96, 96))
    c.line(hx + 1 * ux, hy + 1 * uy, hx + 5 * ux, hy + 5 * uy, 5, dark)
    c.disc(hx, hy, 4.6, dark)
    c.disc(hx, hy, 3.6, body)
    c.disc(hx - 1.2, hy - 1.2, 1.2, light)
    c.save(path)


pin('PIN0.bmp', 0.0, (150, 150, 150), (90, 90, 90), (220, 220, 220))
pin('PIN1.bmp', math.radians(135), (40, 90, 230), (10, 40, 150), (170, 200, 255))

close = Canvas(16, 16)
close.line(3.5, 3.5, 12.5, 12.5, 3.0, (200, 0, 0))
close.line(12.5, 3.5, 3.5, 12.5, 3.0, (200, 0, 0))
close.save('CLOSE.bmp')

# Logo: a round mark and the name in block letters.
FONT = {
    'P': ["1110", "1001", "1110", "1000", "1000"],
    'E': ["1111", "1000", "1110", "1000", "1111"],
    'L': ["1000", "1000", "1000", "1000", "1111"],
    'K': ["1001", "1010", "1100", "1010", "1001"],
    'O': ["0110", "1001", "1001", "1001", "0110"],
}
logo = Canvas(250, 46)
logo.disc(23, 23, 19, (0, 90, 170))
logo.disc(23, 23, 12, KEY)
logo.disc(23, 23, 6, (240, 140, 0))
x = 56
for ch in "PELKO":
    for r, bits in enumerate(FONT[ch]):
        for col, b in enumerate(bits):
            if b == '1':
                logo.rect(x + col * 7, 6 + r * 7, x + col * 7 + 6, 6 + r * 7 + 6, (40, 40, 40))
    x += 36
logo.save('logo.bmp')
