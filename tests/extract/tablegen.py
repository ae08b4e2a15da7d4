#!/usr/bin/python3
"""Draws known tables into PDFs with cairo and writes beside each PDF the grid it holds.

The grid file (NAME.grid) is the expected extraction, one page after the other:
    page N                  one line per page, numbered from 1
    cell|cell|{2}wide|      one line per row; "|" between the cells of every column,
                            "{n}" before the text of a cell that spans n columns
A page without text has its "page N" line and no rows.

Usage:
    tablegen.py fixtures DIR          the fixed fixtures of the end-to-end tests
    tablegen.py random DIR COUNT SEED COUNT files of one varied table each
    tablegen.py pages FILE COUNT      one PDF of COUNT pages, a table on each
"""
import os
import random
import subprocess
import sys

import cairo

PAGE_W, PAGE_H = 595, 842
MARGIN = 50
FONT = "DejaVu Sans"
FONTS = ["DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans Condensed"]


class Table:
    """A table to draw: an optional title over all columns, optional heading rows whose cells
    may span columns, and body rows. A cell is (text, span); text "" is an empty cell."""

    def __init__(self, aligns, rows, title=None, size=10, title_size=15, gap_em=1.6,
                 leading=1.45, superscripts=None, font=FONT, head_size=None):
        self.aligns = aligns            # "l", "r" or "c" per column
        self.rows = rows                # list of lists of (text, span)
        self.title = title
        self.size = size
        self.title_size = title_size
        self.gap_em = gap_em
        self.leading = leading
        self.superscripts = superscripts or {}  # (row, col) -> marker drawn raised after the text
        self.font = font
        self.head_size = head_size or size      # font size of the rows before the first body row
        self.head_rows = 0                      # how many rows use head_size

    def row_size(self, r):
        return self.head_size if r < self.head_rows else self.size


def text_width(ctx, text, size):
    ctx.set_font_size(size)
    return ctx.text_extents(text).x_advance


def draw_table(ctx, t, top):
    """Draws t from y = top and returns the grid lines it stands for."""
    ctx.select_font_face(t.font)
    ncols = len(t.aligns)
    widths = [0.0] * ncols
    for r, row in enumerate(t.rows):
        col = 0
        size = t.row_size(r)
        for c, (text, span) in enumerate(row):
            if span == 1:
                w = text_width(ctx, text, size)
                w += text_width(ctx, t.superscripts.get((r, c), ""), size * 0.6)
                widths[col] = max(widths[col], w)
            col += span
    gap = t.gap_em * t.size
    # A spanning cell must fit over its columns.
    for r, row in enumerate(t.rows):
        col = 0
        for text, span in row:
            if span > 1:
                need = text_width(ctx, text, t.row_size(r)) + gap
                have = sum(widths[col:col + span]) + gap * (span - 1)
                if need > have:
                    extra = (need - have) / span
                    for k in range(col, col + span):
                        widths[k] += extra
            col += span
    lefts = []
    x = MARGIN
    for w in widths:
        lefts.append(x)
        x += w + gap
    t.right = lefts[-1] + widths[-1]

    lines = []
    y = top
    if t.title:
        y += t.title_size
        ctx.set_font_size(t.title_size)
        ctx.move_to(MARGIN, y)
        ctx.show_text(t.title)
        y += t.title_size * 0.6
        # The title covers the columns whose boundary (the middle of the gap before the
        # column) it passes by more than a quarter of its height.
        right = MARGIN + text_width(ctx, t.title, t.title_size)
        span = 1 + sum(1 for k in range(1, ncols)
                       if lefts[k] - gap / 2 < right - 0.3 * t.title_size)
        lines.append("|".join([("{%d}" % span if span > 1 else "") + t.title]
                              + [""] * (ncols - span)))
    for r, row in enumerate(t.rows):
        size = t.row_size(r)
        y += size * t.leading
        col = 0
        cells = []
        for c, (text, span) in enumerate(row):
            left = lefts[col]
            right = lefts[col + span - 1] + widths[col + span - 1]
            marker = t.superscripts.get((r, c), "")
            w = text_width(ctx, text, size)
            total = w + (text_width(ctx, marker, size * 0.6) if marker else 0)
            align = "c" if span > 1 else t.aligns[col]
            if align == "l":
                x = left
            elif align == "r":
                x = right - total
            else:
                x = left + (right - left - total) / 2
            if text:
                ctx.set_font_size(size)
                ctx.move_to(x, y)
                ctx.show_text(text)
                if marker:
                    ctx.set_font_size(size * 0.6)
                    ctx.move_to(x + w, y - size * 0.35)
                    ctx.show_text(marker)
            cells.append(("{%d}" % span if span > 1 else "") + text + marker)
            col += span
        lines.append("|".join(cells))
    return lines, y


def write_pdf(path, pages, creator=None):
    """pages: a list of Table lists (None or [] for a page without text)."""
    surface = cairo.PDFSurface(path, PAGE_W, PAGE_H)
    if creator:
        surface.set_metadata(cairo.PDF_METADATA_CREATOR, creator)
    ctx = cairo.Context(surface)
    grid = []
    for n, tables in enumerate(pages, 1):
        grid.append("page %d" % n)
        y = MARGIN
        for t in tables or []:
            lines, y = draw_table(ctx, t, y)
            grid.extend(lines)
            y += t.size * 3
        ctx.show_page()
    surface.finish()
    with open(os.path.splitext(path)[0] + ".grid", "w", encoding="utf-8") as f:
        f.write("\n".join(grid) + "\n")


def c(*texts):
    """A row of single-column cells."""
    return [(t, 1) for t in texts]


def fixed_tables():
    accounts = Table(
        "lrrrl",
        [
            [("", 1), ("Amounts in 2024", 2), ("", 1), ("", 1)],
            c("Account", "Budget", "Actual", "Share", "Note"),
            c("Rent & rates", "12,000.00", "11,950.50", "31.4%", "paid <monthly>"),
            c("Staff", "$1,234,567", "$1,200,001", "55.0%", ""),
            c("Power", "€ 980.10", "", "2.6%", "estimate"),
            c("Travel \"abroad\"", "450", "1,020", "12.3 %", "over budget"),
            c("", "", "", "0.0%", "no account"),
            c("Total", "1,247,997.10", "1,212,971.51", "100.0%", ""),
        ],
        title="Accounts of the year", superscripts={(3, 0): "1"})
    inventory = Table(
        "lcr",
        [
            c("Item", "Grade", "Count"),
            c("Bolts M6", "A", "10,000"),
            c("Nuts", "B+", "7"),
            c("Washers, steel", "AA", "123,456"),
            c("Springs", "C", "-42"),
        ],
        size=8, gap_em=2.2, leading=1.5)
    return [[accounts], None, [inventory]]


def fixtures(out):
    os.makedirs(out, exist_ok=True)
    tables = os.path.join(out, "tables.pdf")
    write_pdf(tables, fixed_tables(), creator="korvane tablegen")
    write_pdf(os.path.join(out, "blank.pdf"), [None, None])
    run = ["qpdf", "--encrypt", "user-secret", "owner-secret", "256", "--", tables]
    subprocess.run(run + [os.path.join(out, "encrypted.pdf")], check=True)
    # Only an owner password: the empty user password opens it.
    run = ["qpdf", "--encrypt", "", "owner-secret", "256", "--", tables]
    subprocess.run(run + [os.path.join(out, "owner-only.pdf")], check=True)
    with open(tables, "rb") as f:
        data = f.read()
    with open(os.path.join(out, "truncated.pdf"), "wb") as f:
        f.write(data[: len(data) // 2])
    with open(os.path.join(out, "notes.pdf"), "w") as f:
        f.write("This is a text file, not a PDF.\n")
    # Markup far longer than a pipe holds, for a reader that goes away part-way.
    long_document(os.path.join(out, "long.pdf"), 150)


WORDS = ["Alpha", "Beta", "Gamma", "North", "South", "East", "West", "Central", "Steel", "Paper",
         "Coffee", "Rice", "Tools", "Freight", "Office", "Parts", "Fuel", "Water", "Leasing"]


def random_text(rng, kind):
    if kind == "name":
        return " ".join(rng.choice(WORDS) for _ in range(rng.choice([1, 1, 2, 3])))
    if kind == "int":
        return "{:,}".format(rng.randint(-999, 99999999))
    if kind == "money":
        v = "{:,.2f}".format(rng.uniform(0, 2000000))
        return rng.choice(["$" + v, v, "€ " + v, v + " USD"])
    if kind == "pct":
        return rng.choice(["{:.1f}%", "{:.2f} %", "{:.0f}%"]).format(rng.uniform(-50, 150))
    if kind == "date":
        return "%04d-%02d-%02d" % (rng.randint(1990, 2030), rng.randint(1, 12), rng.randint(1, 28))
    if kind == "code":
        return "%s-%03d" % (rng.choice("ABCDEFGH"), rng.randint(0, 999))
    raise ValueError(kind)


def random_table(rng):
    ncols = rng.randint(3, 7)
    kinds = ["name"] + [rng.choice(["int", "money", "pct", "date", "code", "name"])
                        for _ in range(ncols - 1)]
    aligns = ["l" if k == "name" else rng.choice("rrc") if k != "date" else rng.choice("lc")
              for k in kinds]
    size = rng.choice([7, 8, 9, 10, 11])
    rows = []
    if ncols >= 3 and rng.random() < 0.5:
        # A heading row with one cell over two columns.
        start = rng.randint(1, ncols - 2)
        row = [("", 1)] * start + [("Heading of %s" % rng.choice(WORDS), 2)]
        row += [("", 1)] * (ncols - start - 2)
        rows.append(row)
    rows.append(c(*["Column %d" % (i + 1) if i else "Name" for i in range(ncols)]))
    head_rows = len(rows)
    # Real tables nearly always have gaps; every table here has at least one empty cell.
    empty = rng.choice([0.03, 0.08, 0.15])
    for _ in range(rng.randint(4, 35)):
        row = []
        for i, k in enumerate(kinds):
            row.append(("" if i and rng.random() < empty else random_text(rng, k), 1))
        rows.append(row)
    r = rng.randrange(head_rows, len(rows))
    rows[r][rng.randrange(1, ncols - 1)] = ("", 1)
    rows[r][-1] = (random_text(rng, kinds[-1]), 1)
    sup = {}
    for _ in range(rng.choice([0, 0, 1, 3])):
        r = rng.randrange(head_rows, len(rows))
        col = rng.randrange(ncols)
        if rows[r][col][0]:
            sup[(r, col)] = str(rng.randint(1, 9))
    title = "Table of %s %s" % (rng.choice(WORDS), rng.choice(WORDS)) if rng.random() < 0.6 else None
    t = Table(aligns, rows, title=title, size=size,
              gap_em=rng.choice([1.0, 1.3, 1.6, 2.0, 3.0]),
              leading=rng.choice([1.2, 1.4, 1.7]), superscripts=sup, font=rng.choice(FONTS),
              head_size=size + rng.choice([0, 0, 1, 2]))
    t.head_rows = head_rows
    return t


def fits(t):
    surface = cairo.PDFSurface(None, PAGE_W, PAGE_H)
    ctx = cairo.Context(surface)
    _, bottom = draw_table(ctx, t, MARGIN)
    return bottom < PAGE_H - MARGIN and t.right < PAGE_W - MARGIN


def random_set(out, count, seed):
    os.makedirs(out, exist_ok=True)
    rng = random.Random(seed)
    n = 0
    while n < count:
        t = random_table(rng)
        if not fits(t):
            continue
        n += 1
        write_pdf(os.path.join(out, "table-%03d.pdf" % n), [[t]])


def long_document(path, count):
    rng = random.Random(count)
    pages = []
    while len(pages) < count:
        t = random_table(rng)
        if fits(t):
            pages.append([t])
    write_pdf(path, pages)


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        fixtures(argv[2])
    elif len(argv) == 5 and argv[1] == "random":
        random_set(argv[2], int(argv[3]), int(argv[4]))
    elif len(argv) == 4 and argv[1] == "pages":
        long_document(argv[2], int(argv[3]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
