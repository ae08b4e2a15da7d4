#!/usr/bin/python3
"""Draws one page that holds WORDS words (default 40,000) in a small font, on a page as large as
it needs, so that the time of the word boxes and of the layout can be measured against the
number of words on one page. KIND "table" (the default) sets them as a table of short numbers
and codes, 100 to a line; "scatter" puts them at random places (a map, a diagram), which is the
hard case for text coalescing that looks for lines and blocks among all words.

Usage: dense_page.py FILE [WORDS [KIND]]
"""
import math
import random
import sys

import cairo

SIZE = 4.0          # font size in points
COLUMNS = 100       # words per line
CELL = SIZE * 5.2   # column pitch: room for six characters and a gap
LEADING = SIZE * 1.4
MARGIN = 20


def main(argv):
    if len(argv) not in (2, 3, 4) or (len(argv) == 4 and argv[3] not in ("table", "scatter")):
        sys.stderr.write(__doc__)
        return 2
    words = int(argv[2]) if len(argv) >= 3 else 40000
    rng = random.Random(words)
    if len(argv) == 4 and argv[3] == "scatter":
        side = math.sqrt(words) * SIZE * 6
        surface = cairo.PDFSurface(argv[1], side + 2 * MARGIN, side + 2 * MARGIN)
        ctx = cairo.Context(surface)
        ctx.select_font_face("DejaVu Sans")
        ctx.set_font_size(SIZE)
        for _ in range(words):
            ctx.move_to(MARGIN + rng.uniform(0, side - 5 * SIZE), MARGIN + rng.uniform(SIZE, side))
            ctx.show_text("%d" % rng.randint(0, 99999))
        ctx.show_page()
        surface.finish()
        return 0
    rows = math.ceil(words / COLUMNS)
    width = 2 * MARGIN + COLUMNS * CELL
    height = 2 * MARGIN + (rows + 1) * LEADING
    surface = cairo.PDFSurface(argv[1], width, height)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans")
    ctx.set_font_size(SIZE)
    left = words
    for r in range(rows):
        y = MARGIN + (r + 1) * LEADING
        for c in range(min(COLUMNS, left)):
            text = rng.choice(["%d" % rng.randint(0, 99999), "%.1f" % rng.uniform(0, 999),
                               "%s%02d" % (rng.choice("ABCDEFGH"), rng.randint(0, 99))])
            ctx.move_to(MARGIN + c * CELL, y)
            ctx.show_text(text)
        left -= COLUMNS
    ctx.show_page()
    surface.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
