#!/usr/bin/python3
"""Draws the pages' artwork into web/: the two logos, the header highlight and the icon.

    /usr/bin/python3 web/gen/artwork.py

Needs python3-pil and fonts-lato. The results are committed, so the build needs no image tools;
run this again only to change the artwork. Everything is drawn at four times its size and scaled
down (each pixel the mean of its sixteen), which gives smooth edges.

- images/korvane-logo-large.png: 977 x 260, RGBA (status page)
- images/korvane-logo.png: 241 x 64, palette colours with transparency (header band)
- images/header-highlight.png: 184 x 100, palette colours (top left of the header band)
- favicon.ico: one 32 x 32 image of 32 bits per pixel
"""

import io
import os
import struct

from PIL import Image, ImageDraw, ImageFont

WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
LATO_BOLD = "/usr/share/fonts/truetype/lato/Lato-Bold.ttf"
SCALE = 4

NAVY = (18, 81, 112, 255)  # the footer band, #125170
SKY = (98, 178, 222, 255)  # header row of the table mark
PAPER = (255, 255, 255, 255)
INK = (29, 52, 67, 255)  # the word mark
GREY_BAND = (246, 246, 246)  # the header band, #f6f6f6


def table_mark(size, rows=4):
    """The mark: a rounded navy tile holding a small table whose header row is sky blue. The
    cells sit on whole pixels of the final size, so their edges stay sharp."""
    s = size * SCALE
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((0, 0, s - 1, s - 1), radius=s * 0.2, fill=NAVY)
    cols = 3
    gap = max(1, round(size * 0.055))
    cell_w = (size - 2 * round(size * 0.17) - (cols - 1) * gap) // cols
    cell_h = (size - 2 * round(size * 0.17) - (rows - 1) * gap) // rows
    left = (size - cols * cell_w - (cols - 1) * gap) // 2
    top = (size - rows * cell_h - (rows - 1) * gap) // 2
    for r in range(rows):
        for c in range(cols):
            x0 = (left + c * (cell_w + gap)) * SCALE
            y0 = (top + r * (cell_h + gap)) * SCALE
            fill = SKY if r == 0 else PAPER
            d.rounded_rectangle((x0, y0, x0 + cell_w * SCALE - 1, y0 + cell_h * SCALE - 1),
                                radius=max(1, size * 0.025) * SCALE, fill=fill)
    return img.resize((size, size), Image.BOX)


def logo(width, height):
    """The mark at the left, the word "korvane" beside it, on a transparent ground."""
    w, h = width * SCALE, height * SCALE
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    mark = table_mark(height).resize((h, h), Image.NEAREST)
    img.alpha_composite(mark, (0, 0))
    d = ImageDraw.Draw(img)
    text = "korvane"
    left = h + h * 0.16
    # The largest type that fits the room beside the mark, its x-height about half the mark.
    size = int(h * 0.95)
    while True:
        font = ImageFont.truetype(LATO_BOLD, size)
        x0, y0, x1, y1 = d.textbbox((0, 0), text, font=font)
        if left + (x1 - x0) <= w - SCALE or size < 8:
            break
        size -= SCALE
    # Centre the glyphs' ink vertically on the mark.
    d.text((left - x0, (h - (y1 - y0)) / 2 - y0), text, font=font, fill=INK)
    return img.resize((width, height), Image.BOX)


def header_highlight(width, height):
    """A faint grid of table rules and a soft light that fade into the header band's grey."""
    w, h = width * SCALE, height * SCALE
    img = Image.new("RGB", (w, h), GREY_BAND)
    glow = Image.new("L", (w, h), 0)
    gd = ImageDraw.Draw(glow)
    # Concentric ellipses around the top left corner; the outermost touches neither far edge.
    steps = 48
    for i in range(steps, 0, -1):
        rx, ry = w * 0.95 * i / steps, h * 0.95 * i / steps
        gd.ellipse((-rx, -ry, rx, ry), fill=int(255 * (1 - i / steps) ** 1.6))
    light = Image.new("RGB", (w, h), (221, 236, 246))
    img = Image.composite(light, img, glow)
    rules = Image.new("L", (w, h), 0)
    rd = ImageDraw.Draw(rules)
    step = 20 * SCALE
    for x in range(step, w, step):
        rd.line((x, 0, x, h), fill=255, width=SCALE)
    for y in range(step // 2, h, step // 2):
        rd.line((0, y, w, y), fill=255, width=SCALE)
    # The rules are strongest at the corner and gone before the far edges.
    fade = Image.new("L", (w, h), 0)
    fd = ImageDraw.Draw(fade)
    for i in range(steps, 0, -1):
        rx, ry = w * 0.9 * i / steps, h * 0.9 * i / steps
        fd.ellipse((-rx, -ry, rx, ry), fill=int(90 * (1 - i / steps)))
    rules = Image.composite(rules, Image.new("L", (w, h), 0), fade)
    rule_colour = Image.new("RGB", (w, h), (160, 197, 220))
    img = Image.composite(rule_colour, img, rules)
    return img.resize((width, height), Image.BOX)


def to_palette(img, colours):
    """Palette colours; an RGBA picture keeps its transparency in the palette."""
    if img.mode == "RGBA":
        return img.quantize(colours, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    return img.quantize(colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


def ico(img):
    """An icon file with one 32-bit image: a bottom-up BGRA bitmap and its AND mask."""
    size = img.width
    assert img.size == (size, size) and img.mode == "RGBA"
    pixels = bytearray()
    mask = bytearray()
    row_bytes = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        bits = bytearray(row_bytes)
        for x in range(size):
            r, g, b, a = img.getpixel((x, y))
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22)
    return directory + image


def save_png(img, name):
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    with open(os.path.join(WEB, name), "wb") as f:
        f.write(buf.getvalue())


def main():
    os.makedirs(os.path.join(WEB, "images"), exist_ok=True)
    save_png(logo(977, 260), "images/korvane-logo-large.png")
    save_png(to_palette(logo(241, 64), 96), "images/korvane-logo.png")
    save_png(to_palette(header_highlight(184, 100), 64), "images/header-highlight.png")
    with open(os.path.join(WEB, "favicon.ico"), "wb") as f:
        f.write(ico(table_mark(32, rows=3)))


if __name__ == "__main__":
    main()
