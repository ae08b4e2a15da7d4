"""Pages drawn with cairo: prose, code listings, invoices and several tables on one page.

Cairo gives exact control of every position, so these pages hold the hard cases in a pure
form: tight column gaps (down to one blank), decimal-aligned numbers, wrapped cells set in the
top, middle or bottom of their row, two-line headings, titles over several columns, justified
prose whose word gaps are as wide as column gaps, and tables of different columns one above
the other.
"""
import os

import cairo

import tables
from common import (Expected, TOWNS, paragraph_words, person, seeded, sentence, text_width,
                    wrap_words, date_text)

SANS = ["DejaVu Sans", "Liberation Sans", "DejaVu Sans Condensed"]
SERIF = ["DejaVu Serif", "Liberation Serif"]
MONO = ["DejaVu Sans Mono", "Liberation Mono"]


class Page:
    """Blocks are drawn top-down; y is the baseline of the last line drawn."""

    def __init__(self, ctx, exp, width=595, height=842, margin=56):
        self.ctx, self.exp = ctx, exp
        self.w, self.h, self.m = width, height, margin
        self.y = margin
        exp.page()

    @property
    def room(self):
        return self.h - self.m - self.y

    def font(self, family, size, bold=False, italic=False):
        self.ctx.select_font_face(
            family, cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
            cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        self.ctx.set_font_size(size)

    def show(self, x, y, text):
        self.ctx.move_to(x, y)
        self.ctx.show_text(text)

    def rule(self, x0, x1, y, width=0.6):
        self.ctx.set_line_width(width)
        self.ctx.move_to(x0, y)
        self.ctx.line_to(x1, y)
        self.ctx.stroke()

    def text(self, text, family, size, bold=False, align="l", space_before=0.0, leading=1.35):
        """One line of text: a row of one cell."""
        self.y += space_before + size * leading
        self.font(family, size, bold)
        w = text_width(text, family, size, bold)
        x = {"l": self.m, "r": self.w - self.m - w, "c": (self.w - w) / 2}[align]
        self.show(x, self.y, text)
        self.exp.line(text)

    def paragraph(self, words, family, size, justify=False, leading=1.35, indent=0.0):
        width = self.w - 2 * self.m - indent
        lines = wrap_words(words, width, lambda s: text_width(s, family, size))
        self.font(family, size)
        space = text_width(" ", family, size)
        for i, line in enumerate(lines):
            self.y += size * leading
            last = i == len(lines) - 1
            ws = line.split()
            if justify and not last and len(ws) > 1:
                natural = sum(text_width(w, family, size) for w in ws)
                extra = (width - natural) / (len(ws) - 1)
                # A loose line is set ragged, as typesetters do; kerning of the whole line can
                # make the words alone come out wider than the line with its blanks.
                if extra > 2.2 * space or extra < space:
                    extra = space
                x = self.m + indent
                for w in ws:
                    self.show(x, self.y, w)
                    x += text_width(w, family, size) + extra
            else:
                self.show(self.m + indent, self.y, line)
            self.exp.line(line)
        self.y += size * 0.5

    def code(self, lines, family, size, indent=14.0):
        self.font(family, size)
        self.y += size * 0.4
        for line in lines:
            self.y += size * 1.25
            stripped = line.lstrip(" ")
            lead = len(line) - len(stripped)
            self.show(self.m + indent + text_width(" " * lead, family, size), self.y, stripped)
            self.exp.line(" ".join(stripped.split()))
        self.y += size * 0.6

    def side_by_side(self, left, right, family, size, leading=1.35):
        """Two blocks of lines on shared baselines: the left one at the margin, the right one
        right-aligned. Each baseline is one row of the cells it holds."""
        self.font(family, size)
        for i in range(max(len(left), len(right))):
            self.y += size * leading
            cells = []
            if i < len(left):
                self.show(self.m, self.y, left[i])
                cells.append(left[i])
            if i < len(right):
                w = text_width(right[i], family, size)
                self.show(self.w - self.m - w, self.y, right[i])
                cells.append(right[i])
            self.exp.row(cells)


class Style:
    """How a table is drawn."""

    def __init__(self, family, size, gap, leading=1.3, head_bold=True, valign="t",
                 rules="head", indent=0.0, head_size=None, row_pad=0.0, title_size=None,
                 overflow=False):
        self.family, self.size, self.gap, self.leading = family, size, gap, leading
        self.head_bold, self.valign, self.rules, self.indent = head_bold, valign, rules, indent
        self.head_size = head_size or size
        self.row_pad = row_pad
        self.title_size = title_size or size * 1.2
        # Columns set at fixed stops, as by tabs: the longest text of a left-aligned column
        # runs into the gap after it, up to one blank before the next column.
        self.overflow = overflow


def _split_decimal(s):
    i = s.find(".")
    return (s, "") if i < 0 else (s[:i], s[i:])


def column_cells(t, k):
    """The body cells of colspan 1 that start at column k."""
    out = []
    for row in t.body:
        col = 0
        for c in row:
            if col == k and c.span == 1:
                out.append(c)
            col += c.span
    return out


def table_layout(t, st):
    """Column lefts and widths of t in style st, and the decimal-point offsets."""
    n = t.ncols
    widths = [0.0] * n
    ints = [0.0] * n
    fracs = [0.0] * n
    for ri, row in enumerate(t.head + t.body):
        head = ri < len(t.head)
        size = st.head_size if head else st.size
        bold = (head and st.head_bold)
        col = 0
        for c in row:
            if c.span == 1:
                for line in c.lines:
                    b = bold or c.bold
                    if c.indent:
                        widths[col] = max(widths[col], text_width(line, st.family, size, b)
                                          + c.indent * size)
                    if t.aligns[col] == "d" and not head:
                        a, f = _split_decimal(line)
                        ints[col] = max(ints[col], text_width(a, st.family, size, b))
                        fracs[col] = max(fracs[col], text_width(f, st.family, size, b))
                    widths[col] = max(widths[col], text_width(line, st.family, size, b))
            col += c.span
    for k in range(n):
        widths[k] = max(widths[k], ints[k] + fracs[k])
    if st.overflow:
        blank = text_width(" ", st.family, st.size) * 1.1
        for k in range(n - 1):
            if t.aligns[k] != "l" or st.gap <= blank:
                continue
            lens = sorted(max([text_width(l, st.family, st.size, c.bold) for l in c.lines] + [0])
                          for c in column_cells(t, k))
            if len(lens) > 2:
                widths[k] = max(lens[-2], lens[-1] - (st.gap - blank))
    for ri, row in enumerate(t.head + t.body):
        size = st.head_size if ri < len(t.head) else st.size
        col = 0
        for c in row:
            if c.span > 1:
                need = max([text_width(l, st.family, size, True) for l in c.lines] + [0])
                have = sum(widths[col:col + c.span]) + st.gap * (c.span - 1)
                if need > have:
                    for k in range(col, col + c.span):
                        widths[k] += (need - have) / c.span
            col += c.span
    lefts, x = [], 0.0
    for w in widths:
        lefts.append(x)
        x += w + st.gap
    return lefts, widths, ints, fracs


def table_size(t, st):
    lefts, widths, _, _ = table_layout(t, st)
    height = (st.title_size * 1.6 if t.title else 0) + len(t.notes) * st.size * 1.4
    for ri, row in enumerate(t.head + t.body):
        size = st.head_size if ri < len(t.head) else st.size
        height += size * st.leading * max([len(c.lines) for c in row] + [1]) + st.row_pad
    return lefts[-1] + widths[-1] + st.indent, height + st.size


def draw_table(page, t, st):
    lefts, widths, ints, fracs = table_layout(t, st)
    x0 = page.m + st.indent
    right = x0 + lefts[-1] + widths[-1]
    if t.title:
        page.y += st.title_size * 1.4
        page.font(st.family, st.title_size, True)
        page.show(x0, page.y, t.title)
        page.exp.line(t.title)
        page.y += st.title_size * 0.2
    top = page.y
    if st.rules in ("box", "grid"):
        page.rule(x0 - st.gap / 2, right + st.gap / 2, page.y + st.size * 0.3)
    rows = t.head + t.body
    for ri, row in enumerate(rows):
        head = ri < len(t.head)
        size = st.head_size if head else st.size
        lh = size * st.leading
        nlines = max([len(c.lines) for c in row] + [1])
        base = page.y + lh
        col = 0
        for c in row:
            left = x0 + lefts[col]
            cright = x0 + lefts[col + c.span - 1] + widths[col + c.span - 1]
            align = "c" if c.span > 1 else t.aligns[col]
            k = len(c.lines)
            shift = {"t": 0.0, "b": float(nlines - k), "m": (nlines - k) / 2.0}[st.valign]
            if head:
                shift = float(nlines - k)     # headings sit on the last line
            bold = (head and st.head_bold) or c.bold
            page.font(st.family, size, bold)
            for li, line in enumerate(c.lines):
                w = text_width(line, st.family, size, bold)
                if align == "l":
                    x = left + c.indent * size
                elif align == "r":
                    x = cright - w
                elif align == "d" and not head:
                    a, _ = _split_decimal(line)
                    x = cright - fracs[col] - text_width(a, st.family, size, bold)
                elif align == "d":
                    x = cright - w
                else:
                    x = left + (cright - left - w) / 2
                page.show(x, base + (shift + li) * lh, line)
            if head and c.span > 1 and c.lines:
                page.rule(left, cright, base + size * 0.35, 0.4)
            col += c.span
        page.exp.row([(c.text, c.span) for c in row])
        page.y += nlines * lh + st.row_pad
        if ri == len(t.head) - 1 and st.rules != "none":
            page.rule(x0 - st.gap / 2, right + st.gap / 2, page.y + size * 0.35)
        elif st.rules == "grid" and ri < len(rows) - 1:
            page.rule(x0 - st.gap / 2, right + st.gap / 2, page.y + size * 0.35, 0.3)
    if st.rules in ("box", "grid", "head"):
        page.rule(x0 - st.gap / 2, right + st.gap / 2, page.y + st.size * 0.4)
    if st.rules == "grid":
        for k in range(1, t.ncols):
            x = x0 + lefts[k] - st.gap / 2
            page.ctx.set_line_width(0.3)
            page.ctx.move_to(x, top + st.size * 0.3)
            page.ctx.line_to(x, page.y + st.size * 0.4)
            page.ctx.stroke()
    page.y += st.size * 0.4
    for note in t.notes:
        page.y += st.size * 1.4
        page.font(st.family, st.size * 0.9)
        page.show(x0, page.y, note)
        page.exp.line(note)


def random_style(rng, family=None, size=None, gap_em=None):
    family = family or rng.choice(SANS + SERIF)
    size = size or rng.choice([8, 8.5, 9, 9.5, 10, 11])
    gap_em = gap_em if gap_em is not None else rng.choice([0.6, 0.8, 1.0, 1.5, 2.0, 3.0])
    return Style(family, size, gap_em * size, leading=rng.choice([1.05, 1.2, 1.3, 1.45]),
                 head_bold=rng.random() < 0.8, valign=rng.choice("tmb"),
                 rules=rng.choice(["none", "head", "head", "box", "grid"]),
                 indent=rng.choice([0, 0, 0, 18, 36]),
                 head_size=size + rng.choice([0, 0, 0.5, 1]),
                 row_pad=rng.choice([0, 0, 1.5, 3]), overflow=rng.random() < 0.3)


def fit_table(rng, page, make, st, tries=40):
    """A table of the kind that fits the page's width and the room left, or None."""
    for _ in range(tries):
        t = make(rng)
        w, h = table_size(t, st)
        if w <= page.w - 2 * page.m and h <= page.room:
            return t
        while h > page.room and len(t.body) > 4:
            t.body.pop()
            w, h = table_size(t, st)
        if w <= page.w - 2 * page.m and h <= page.room:
            return t
    return None


CODE = [
    ["def load(path):", "    with open(path) as f:", "        rows = [line.split(';') for line in f]",
     "    return [r for r in rows if r]"],
    ["for (int i = 0; i < n; i++) {", "    total += price[i] * qty[i];", "}",
     "printf(\"%d\\n\", total);"],
    ["SELECT region, SUM(amount)", "  FROM orders", " WHERE year = 2024", " GROUP BY region;"],
    ["$ export LIMIT=64", "$ ./report --max-rows 100 input.csv", "wrote 100 rows to out.csv"],
    ["if err != nil {", "    return fmt.Errorf(\"open %s: %w\", name, err)", "}"],
]


def page_report(rng, page):
    body = rng.choice(SERIF + SANS)
    size = rng.choice([9.5, 10, 10.5, 11])
    page.text("%d %s" % (rng.randint(1, 9), rng.choice(["Results", "Overview", "Costs",
                                                        "Findings", "Operations"])),
              body, size * 1.5, bold=True)
    page.paragraph(paragraph_words(rng, rng.randint(2, 5)), body, size,
                   justify=rng.random() < 0.6)
    kinds = rng.sample(["ledger", "budget", "people", "measurements", "emissions",
                        "comparison", "pricelist", "population"], 2)
    for i, kind in enumerate(kinds):
        st = random_style(rng, size=size - rng.choice([0, 1, 1.5]))
        t = fit_table(rng, page, tables.KINDS[kind], st)
        if t is None:
            break
        draw_table(page, t, st)
        if page.room > 80:
            page.paragraph(paragraph_words(rng, rng.randint(1, 3)), body, size,
                           justify=rng.random() < 0.5)
    if page.room > 60 and rng.random() < 0.5:
        page.code(rng.choice(CODE), rng.choice(MONO), size - 1)


def page_manual(rng, page):
    body = rng.choice(SANS + SERIF)
    size = rng.choice([9, 10, 10.5])
    page.text(rng.choice(["Configuration", "Command-line options", "Settings reference"]),
              body, size * 1.6, bold=True)
    page.paragraph(paragraph_words(rng, 3), body, size, justify=rng.random() < 0.5)
    page.code(rng.choice(CODE), rng.choice(MONO), size - 1)
    st = random_style(rng, family=body, size=size - 0.5, gap_em=rng.choice([0.8, 1.2, 2.0]))
    st.valign = "t"
    t = fit_table(rng, page, tables.options, st)
    if t:
        draw_table(page, t, st)
    if page.room > 60:
        page.paragraph(paragraph_words(rng, 2), body, size)
    if page.room > 70:
        page.code(rng.choice(CODE), rng.choice(MONO), size - 1)


def page_dense(rng, page):
    """Statistical tables set tight: columns one blank apart."""
    family = rng.choice(SANS + SERIF)
    for make in rng.sample([tables.statistics, tables.timeseries, tables.measurements,
                            tables.population], 2):
        size = rng.choice([6.5, 7, 7.5, 8])
        st = Style(family, size, text_width(" ", family, size) * rng.choice([1.0, 1.3, 2.0]),
                   leading=1.25, head_bold=rng.random() < 0.5, rules=rng.choice(["none", "head"]))
        t = fit_table(rng, page, make, st)
        if t is None:
            break
        draw_table(page, t, st)
        page.y += size * 2


def page_invoice(rng, page):
    family = rng.choice(SANS + SERIF)
    size = rng.choice([9, 9.5, 10])
    company = "%s %s Ltd" % (rng.choice(TOWNS), rng.choice(["Supplies", "Works", "Trading"]))
    page.text(company, family, size * 1.8, bold=True)
    left = [person(rng), "%d %s Road" % (rng.randint(1, 300), rng.choice(TOWNS)),
            "%s %05d" % (rng.choice(TOWNS), rng.randint(1000, 99999))]
    right = ["Invoice %d-%04d" % (rng.randint(2020, 2026), rng.randint(1, 9999)),
             "Date: %s" % date_text(rng, rng.choice(["iso", "dmy", "text"])),
             "Customer no. %d" % rng.randint(10000, 99999)]
    page.y += size
    page.side_by_side(left, right, family, size)
    page.y += size
    st = random_style(rng, family=family, size=size, gap_em=rng.choice([1.0, 1.5, 2.5]))
    st.indent = 0
    t = fit_table(rng, page, tables.invoice_items, st)
    draw_table(page, t, st)
    page.y += size
    page.paragraph(("Payable within %d days. " % rng.choice([14, 30])).split()
                   + sentence(rng).split(), family, size)
    page.y = page.h - page.m - size * 2
    page.text("%s - registered in %s - page 1 of 1" % (company, rng.choice(TOWNS)),
              family, size * 0.8, align="c")


def page_sparse(rng, page):
    family = rng.choice(SANS + SERIF)
    st = random_style(rng, family=family, gap_em=rng.choice([0.8, 1.2, 2.0, 3.0]))
    page.text("Schedule for %s" % rng.choice(TOWNS), family, st.size * 1.5, bold=True)
    t = fit_table(rng, page, tables.sparse, st)
    if t:
        draw_table(page, t, st)
    if page.room > 200:
        st = random_style(rng, family=family)
        t = fit_table(rng, page, tables.sparse, st)
        if t:
            draw_table(page, t, st)


PAGES = {"report": page_report, "manual": page_manual, "dense": page_dense,
         "invoice": page_invoice, "sparse": page_sparse}


def document(src_dir, out, name, seed, kinds, npages):
    rng = seeded(name, seed)
    exp = Expected("cairo-" + kinds[0] if len(kinds) == 1 else "cairo-mixed")
    pdf = os.path.join(out, name + ".pdf")
    surface = cairo.PDFSurface(pdf, 595, 842)
    ctx = cairo.Context(surface)
    for i in range(npages):
        page = Page(ctx, exp)
        PAGES[kinds[i % len(kinds)]](rng, page)
        ctx.show_page()
    surface.finish()
    exp.write(os.path.join(out, name + ".json"))
    return pdf


DOCS = [("report", 4, 3), ("manual", 2, 2), ("dense", 3, 3), ("invoice", 4, 1),
        ("sparse", 2, 2)]


def jobs(seed, only=""):
    """The documents to draw, as argument tuples for document()."""
    out = []
    for kind, count, pages in DOCS:
        for i in range(count):
            name = "cairo-%s-%d" % (kind, i)
            if name.startswith(only):
                out.append((name, seed, [kind], pages))
    return out
