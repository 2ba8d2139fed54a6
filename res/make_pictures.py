#!/usr/bin/env python3
"""Draws the wizard's pictures at build time: the two page backgrounds, the four button faces
(24-bit BMP) and the program icon (16, 32 and 48 px, 32-bit with alpha, in one .ico).

Standard library only. Shapes are described by signed distance functions and antialiased
from the distance, so the pictures need no drawing library.

Usage: make_pictures.py OUTPUT_FOLDER
"""

import math
import os
import struct
import sys

# Page geometry, in dialog units, as laid out in dialogs.rci: the pictures are drawn at the
# pages' pixel size with the dialogs' font (MS Shell Dlg 8 pt at 96 dpi: 6 x 13 base units,
# so 1.5 px per unit across and 1.625 px per unit down) and stretched to the real size.
PAGE_DLU = (340, 200)
BAND_DLU = 72          # the coloured band on the left; no control sits on it
BUTTON_BAR_DLU = 168   # top of the button bar at the bottom of every page
BUTTON_DLU = (70, 16)
PX_PER_DLU = (1.5, 1.625)

PAGE_PX = (round(PAGE_DLU[0] * PX_PER_DLU[0]), round(PAGE_DLU[1] * PX_PER_DLU[1]))
BAND_PX = round(BAND_DLU * PX_PER_DLU[0])
BUTTON_BAR_PX = round(BUTTON_BAR_DLU * PX_PER_DLU[1])
BUTTON_PX = (round(BUTTON_DLU[0] * PX_PER_DLU[0]), round(BUTTON_DLU[1] * PX_PER_DLU[1]))

ICON_SIZES = (16, 32, 48)


def rgb(hex_text):
    v = int(hex_text.lstrip("#"), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


# Palette
WHITE = rgb("#FFFFFF")
CONTENT_TOP = rgb("#FFFFFF")
CONTENT_BOTTOM = rgb("#EEF3F9")
ACCENT = rgb("#2B6CB0")
BAR_FILL = rgb("#EDF1F6")
BAR_LINE = rgb("#D3DBE5")
BAND_TOP = rgb("#1F4F8F")
BAND_BOTTOM = rgb("#178A9C")
INK = rgb("#0B2545")


class Canvas:
    """RGBA pixels with straight alpha, top row first."""

    def __init__(self, width, height, fill=(0.0, 0.0, 0.0), alpha=1.0):
        self.width = width
        self.height = height
        n = width * height
        self.r = [fill[0]] * n
        self.g = [fill[1]] * n
        self.b = [fill[2]] * n
        self.a = [alpha] * n

    def blend(self, i, color, alpha):
        """Paints color with the given opacity over pixel i."""
        if alpha <= 0.0:
            return
        da = self.a[i]
        oa = alpha + da * (1.0 - alpha)
        if oa <= 0.0:
            return
        keep = da * (1.0 - alpha) / oa
        take = alpha / oa
        self.r[i] = color[0] * take + self.r[i] * keep
        self.g[i] = color[1] * take + self.g[i] * keep
        self.b[i] = color[2] * take + self.b[i] * keep
        self.a[i] = oa

    def fill_rows(self, x0, y0, x1, y1, color_of_row):
        """Fills the rectangle [x0, x1) x [y0, y1) opaquely, one colour per row."""
        x0, x1 = max(0, x0), min(self.width, x1)
        for y in range(max(0, y0), min(self.height, y1)):
            c = color_of_row(y)
            start = y * self.width
            for i in range(start + x0, start + x1):
                self.r[i], self.g[i], self.b[i], self.a[i] = c[0], c[1], c[2], 1.0

    def shape(self, sdf, box, color, alpha=1.0, clip=None):
        """Paints the region where sdf < 0, antialiased over one pixel. box is the region's
        bounding box (x0, y0, x1, y1) in pixels; color is a colour or a function of (x, y);
        clip limits the painting to a pixel rectangle."""
        x0, y0, x1, y1 = box
        cx0, cy0, cx1, cy1 = clip if clip else (0, 0, self.width, self.height)
        xs = range(max(int(math.floor(x0)) - 1, cx0, 0), min(int(math.ceil(x1)) + 1, cx1, self.width))
        ys = range(max(int(math.floor(y0)) - 1, cy0, 0), min(int(math.ceil(y1)) + 1, cy1, self.height))
        dynamic = callable(color)
        for y in ys:
            py = y + 0.5
            row = y * self.width
            for x in xs:
                px = x + 0.5
                d = sdf(px, py)
                if d >= 0.5:
                    continue
                coverage = 1.0 if d <= -0.5 else 0.5 - d
                self.blend(row + x, color(px, py) if dynamic else color, alpha * coverage)

    def bgr_rows_bottom_up(self):
        for y in range(self.height - 1, -1, -1):
            row = y * self.width
            yield row, row + self.width

    def to_bmp24(self):
        pad = (4 - (self.width * 3) % 4) % 4
        body = bytearray()
        for start, end in self.bgr_rows_bottom_up():
            for i in range(start, end):
                body += bytes((to_byte(self.b[i]), to_byte(self.g[i]), to_byte(self.r[i])))
            body += b"\0" * pad
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(body), 3780, 3780, 0, 0)
        header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
        return header + info + bytes(body)

    def to_icon_image(self):
        """The BMP-in-ICO form of one icon size: a 32-bit BGRA image (straight alpha) followed
        by the 1-bit AND mask, which marks the fully transparent pixels."""
        xor = bytearray()
        mask = bytearray()
        mask_stride = ((self.width + 31) // 32) * 4
        for start, end in self.bgr_rows_bottom_up():
            bits = bytearray(mask_stride)
            for x, i in enumerate(range(start, end)):
                a = to_byte(self.a[i])
                xor += bytes((to_byte(self.b[i]), to_byte(self.g[i]), to_byte(self.r[i]), a))
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height * 2, 1, 32, 0,
                           len(xor) + len(mask), 0, 0, 0, 0)
        return info + bytes(xor) + bytes(mask)


def to_byte(v):
    return int(round(clamp01(v) * 255.0))


# Signed distance functions (negative inside)

def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hw, hh = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def sdf(x, y):
        qx = abs(x - cx) - hw
        qy = abs(y - cy) - hh
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def circle(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def outline(sdf, width):
    """A stroke of the given width lying just inside the shape's edge."""
    return lambda x, y: abs(sdf(x, y) + width / 2.0) - width / 2.0


def scaled(sdf_maker, scale, ox, oy):
    """Builds a shape drawn in a design grid, placed at (ox, oy) and scaled by scale."""
    def make(*args):
        inner = sdf_maker(*args)
        return lambda x, y: inner((x - ox) / scale, (y - oy) / scale) * scale
    return make


# Printer motif, shared by the icon and the page bands. Drawn in a 48 x 48 design grid.

def draw_printer(canvas, ox, oy, size, style, badge=False):
    s = size / 48.0
    rr = scaled(rounded_rect, s, ox, oy)
    circ = scaled(circle, s, ox, oy)

    def box(x0, y0, x1, y1):
        return (ox + x0 * s, oy + y0 * s, ox + x1 * s, oy + y1 * s)

    def vertical(top, bottom, y0, y1):
        return lambda x, y: mix(top, bottom, clamp01(((y - oy) / s - y0) / (y1 - y0)))

    if style == "colour":
        paper = rgb("#FFFFFF")
        paper_edge = rgb("#9AA9BC")
        body = vertical(rgb("#4A6A92"), rgb("#233B5E"), 16, 36)
        body_edge = rgb("#1A2D49")
        slot = rgb("#0E1A2C")
        lines = rgb("#B8C4D3")
        light = rgb("#46D17A")
        paper_alpha = body_alpha = 1.0
    else:  # white glyph over the coloured band
        paper = WHITE
        paper_edge = None
        body = WHITE
        body_edge = None
        slot = BAND_TOP
        lines = BAND_TOP
        light = rgb("#7CF0B0")
        paper_alpha, body_alpha = 0.55, 0.92

    # sheet going in at the top
    canvas.shape(rr(14, 4, 34, 22, 1.5), box(14, 4, 34, 22), paper, paper_alpha)
    if paper_edge:
        canvas.shape(outline(rr(14, 4, 34, 22, 1.5), 1.0), box(14, 4, 34, 22), paper_edge)
    # body
    canvas.shape(rr(4, 16, 44, 36, 4.5), box(4, 16, 44, 36), body, body_alpha)
    if body_edge:
        canvas.shape(outline(rr(4, 16, 44, 36, 4.5), 1.0), box(4, 16, 44, 36), body_edge, 0.6)
        canvas.shape(rr(7, 18, 41, 19.5, 0.75), box(7, 18, 41, 19.5), WHITE, 0.25)
    # status light
    canvas.shape(circ(37.5, 23, 1.8), box(35, 21, 40, 25), light)
    # output slot and printed sheet
    canvas.shape(rr(9, 28.5, 39, 31.5, 1.0), box(9, 28.5, 39, 31.5), slot, 0.55 if style != "colour" else 1.0)
    canvas.shape(rr(13, 30, 35, 44, 1.2), box(13, 30, 35, 44), paper, 1.0 if style == "colour" else 0.97)
    if paper_edge:
        canvas.shape(outline(rr(13, 30, 35, 44, 1.2), 1.0), box(13, 30, 35, 44), paper_edge)
    if size >= 32:
        for y, x1 in ((35, 31), (38.5, 28), (41.5, 30)):
            canvas.shape(rr(17, y - 0.6, x1, y + 0.6, 0.6), box(17, y - 0.6, x1, y + 0.6), lines,
                         1.0 if style == "colour" else 0.45)

    if badge:
        # uninstall badge: a red disc with a white bar, ringed in white to stand off the printer
        cx, cy, r = 36.0, 36.0, 10.5 if size >= 32 else 11.5
        canvas.shape(circ(cx, cy, r + 1.6), box(cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2), WHITE)
        canvas.shape(circ(cx, cy, r), box(cx - r, cy - r, cx + r, cy + r),
                     vertical(rgb("#F0585C"), rgb("#C42B31"), cy - r, cy + r))
        bar_h = 1.8 if size >= 32 else 2.4
        canvas.shape(rr(cx - r * 0.55, cy - bar_h, cx + r * 0.55, cy + bar_h, bar_h * 0.6),
                     box(cx - r, cy - 3, cx + r, cy + 3), WHITE)


# Page backgrounds

def draw_page_background(kind):
    w, h = PAGE_PX
    band = BAND_PX
    c = Canvas(w, h)

    # content area: soft vertical gradient with two faint discs in the upper right corner
    c.fill_rows(0, 0, w, h, lambda y: mix(CONTENT_TOP, CONTENT_BOTTOM, (y / (h - 1)) ** 1.3))
    content = (band, 0, w, BUTTON_BAR_PX)
    for cx, cy, r, a in ((w * 1.02, -h * 0.18, h * 0.55, 0.045), (w * 0.86, h * 0.02, h * 0.2, 0.035)):
        c.shape(circle(cx, cy, r), (cx - r, cy - r, cx + r, cy + r), ACCENT, a, clip=content)

    # button bar: flat, set off by an etched line
    c.fill_rows(band, BUTTON_BAR_PX, w, h, lambda y: BAR_FILL)
    c.fill_rows(band, BUTTON_BAR_PX, w, BUTTON_BAR_PX + 1, lambda y: BAR_LINE)
    c.fill_rows(band, BUTTON_BAR_PX + 1, w, BUTTON_BAR_PX + 2, lambda y: WHITE)

    # band: diagonal blue to teal, large translucent discs, a light edge and a soft shadow
    band_clip = (0, 0, band, h)
    for y in range(h):
        row = y * w
        for x in range(band):
            t = clamp01((y / (h - 1)) * 0.85 + (x / band) * 0.15)
            col = mix(BAND_TOP, BAND_BOTTOM, t)
            c.r[row + x], c.g[row + x], c.b[row + x] = col
    for cx, cy, r, a in ((band * 0.05, h * 0.9, band * 0.95, 0.08), (band * 1.05, h * 0.62, band * 0.42, 0.06),
                         (band * 0.15, h * 0.04, band * 0.38, 0.07)):
        c.shape(circle(cx, cy, r), (cx - r, cy - r, cx + r, cy + r), WHITE, a, clip=band_clip)
    for y in range(h):
        c.blend(y * w + band - 1, WHITE, 0.28)
        for i in range(6):
            c.blend(y * w + band + i, INK, 0.07 * (1.0 - i / 6.0))

    # motif in the band
    glyph = band * 0.56
    gx, gy = (band - glyph) / 2.0, h * 0.2
    if kind == "progress":
        # a ring of dots, fading round like a busy indicator
        cx, cy, ring = band / 2.0, gy + glyph / 2.0, glyph * 0.78
        for k in range(12):
            ang = -math.pi / 2 + k * math.pi / 6
            dx, dy = cx + ring * math.cos(ang), cy + ring * math.sin(ang)
            rad = glyph * 0.045
            c.shape(circle(dx, dy, rad), (dx - rad, dy - rad, dx + rad, dy + rad), WHITE, 0.25 + 0.6 * (k / 11.0))
        draw_printer(c, gx + glyph * 0.15, gy + glyph * 0.15, glyph * 0.7, "glyph")
    else:
        draw_printer(c, gx, gy, glyph, "glyph")
    return c


# Button faces: rounded, a gentle vertical gradient and a 1-px border. The corners outside
# the rounded shape take the button bar's colour, where every button sits.

BUTTON_STATES = {
    # state: (face top, face bottom, border, top highlight opacity, inner shadow opacity)
    "normal": ("#FFFFFF", "#E2E8F0", "#8C9FB6", 0.8, 0.0),
    "hover": ("#FFFFFF", "#D4E6FA", "#3A7BD5", 0.9, 0.0),
    "pressed": ("#C6D6EA", "#DCE5F0", "#2A5F9E", 0.0, 0.18),
    "disabled": ("#F4F5F7", "#ECEEF1", "#C5CAD1", 0.0, 0.0),
}


def draw_button(state):
    w, h = BUTTON_PX
    top, bottom, border, highlight, shadow = BUTTON_STATES[state]
    top, bottom, border = rgb(top), rgb(bottom), rgb(border)
    c = Canvas(w, h, BAR_FILL)
    radius = 4.0
    body = rounded_rect(0, 0, w, h, radius)
    c.shape(body, (0, 0, w, h), lambda x, y: mix(top, bottom, clamp01((y - 1) / (h - 2))))
    if highlight:
        c.shape(rounded_rect(2, 1, w - 2, 2, 0.5), (2, 1, w - 2, 2), WHITE, highlight)
    if shadow:
        c.shape(rounded_rect(1, 1, w - 1, 3, 1.5), (1, 1, w - 1, 3), INK, shadow * 0.6)
        c.shape(rounded_rect(1, 1, w - 1, 2, 1.0), (1, 1, w - 1, 2), INK, shadow * 0.4)
    c.shape(outline(body, 1.0), (0, 0, w, h), border)
    return c


def make_icon():
    images = []
    for size in ICON_SIZES:
        c = Canvas(size, size, (0.0, 0.0, 0.0), 0.0)
        draw_printer(c, 0, 0, size, "colour", badge=True)
        images.append((size, c.to_icon_image()))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = bytearray()
    data = bytearray()
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + bytes(entries) + bytes(data)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "confirm_background.bmp"), draw_page_background("confirm").to_bmp24())
    write(os.path.join(out, "progress_background.bmp"), draw_page_background("progress").to_bmp24())
    for state in BUTTON_STATES:
        write(os.path.join(out, "button_%s.bmp" % state), draw_button(state).to_bmp24())
    write(os.path.join(out, "app.ico"), make_icon())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
