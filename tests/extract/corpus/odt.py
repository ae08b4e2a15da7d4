"""Reports written as flat OpenDocument text (.fodt) with native table objects, as office users
make them in LibreOffice Writer: several tables with captions between paragraphs, borders of
several kinds or none, cells merged across columns (headings) and down rows (group labels set
at the top), cells of several lines, numbers set right, a long table that runs over a page
break with its heading row repeated by Writer, and a landscape page for a wide table.

Every line is known: lines of prose are paragraphs of their own, the lines of a cell are
paragraphs of their own in a column wider than its longest line. The long table starts on a
page of its own and its rows have an exact height, so the row that opens the next page is
known; it is chosen to fall in the middle of a row, never at its edge.
"""
import os
from xml.sax.saxutils import escape

from common import (ACCOUNTS, MONTHS, REGIONS, TOWNS, Expected, odf_head, paragraph_words,
                    person, seeded, sentence, text_width, wrap_words)

CM = 72 / 2.54
FONTS = ["Liberation Serif", "Liberation Sans", "DejaVu Sans", "Carlito", "DejaVu Serif",
         "Open Sans"]
BORDERS = {"grid": ("0.5pt solid #000000", "all"), "none": (None, None),
           "rows": ("0.5pt solid #808080", "bottom"), "box": ("1pt solid #000000", "all")}


class Table:
    """rows: lists of (lines, colspan, rowspan, align) cells; rowspan > 1 leaves covered
    cells below. head: how many of the rows are heading rows (repeated on a new page)."""

    def __init__(self, rows, head, caption=None, notes=()):
        self.rows, self.head, self.caption, self.notes = rows, head, caption, list(notes)


def c(text, span=1, rows=1, align="l"):
    return (text if isinstance(text, list) else [text] if text else [], span, rows, align)


class Doc:
    def __init__(self, rng, font, size):
        self.rng, self.font, self.size = rng, font, size
        self.body, self.exp = [], Expected("odt-report")
        self.styles = []
        self.n = 0

    def style(self, xml):
        self.n += 1
        name = "s%d" % self.n
        self.styles.append(xml % name)
        return name

    def para(self, text, bold=False, size=None, align="start", brk=None, master=None):
        props = ' fo:text-align="%s"' % align
        if brk:
            props += ' fo:break-before="page"'
        name = self.style('<style:style style:name="%%s" style:family="paragraph"%s '
                          'style:parent-style-name="Standard"><style:paragraph-properties%s/>'
                          '<style:text-properties fo:font-size="%gpt"%s/></style:style>'
                          % (' style:master-page-name="%s"' % master if master else "", props,
                             size or self.size, ' fo:font-weight="bold"' if bold else ""))
        self.body.append('<text:p text:style-name="%s">%s</text:p>' % (name, escape(text)))
        if text:
            self.exp.line(text)

    def prose(self, width, n):
        for line in wrap_words(paragraph_words(self.rng, n), width * 0.85,
                               lambda s: text_width(s, self.font, self.size)):
            self.para(line)
        self.para("")

    def table(self, t, width, border, pad, row_h=None, exp=True):
        """Writes t; its columns are as wide as their longest line and padding, spread to the
        width when there is room."""
        ncols = sum(cell[1] for cell in t.rows[0])
        places = columns(t, ncols)
        widths = [0.0] * ncols
        for ri, row in enumerate(t.rows):
            for (lines, span, _, _), col in zip(row, places[ri]):
                if span == 1:
                    for l in lines:
                        widths[col] = max(widths[col], text_width(l, self.font, self.size,
                                                                  ri < t.head))
        widths = [w * 1.08 + 2 * pad * CM + 6 for w in widths]
        for ri, row in enumerate(t.rows):
            for (lines, span, _, _), col in zip(row, places[ri]):
                if span > 1 and lines:
                    need = max(text_width(l, self.font, self.size, True) for l in lines) * 1.1 \
                        + 2 * pad * CM + 6
                    have = sum(widths[col:col + span])
                    if need > have:
                        for k in range(col, col + span):
                            widths[k] += (need - have) / span
        total = sum(widths)
        if total > width:
            raise ValueError("table too wide: %.0f of %.0f pt, %r" % (total, width, t.caption))
        if self.rng.random() < 0.5:
            widths = [w * width / total for w in widths]
            total = width
        tname = self.style('<style:style style:name="%%s" style:family="table">'
                           '<style:table-properties style:width="%.2fpt" table:align="%s"/>'
                           '</style:style>' % (total, self.rng.choice(["left", "center"])))
        cols = [self.style('<style:style style:name="%%s" style:family="table-column">'
                           '<style:table-column-properties style:column-width="%.2fpt"/>'
                           '</style:style>' % w) for w in widths]
        line, where = BORDERS[border]
        bprops = ""
        if where == "all":
            bprops = ' fo:border="%s"' % line
        elif where == "bottom":
            bprops = ' fo:border-bottom="%s"' % line
        cell_styles = {}

        def cell_style(head, valign):
            key = (head, valign)
            if key not in cell_styles:
                shade = ' fo:background-color="#d9e2f3"' if head and border != "none" else ""
                cell_styles[key] = self.style(
                    '<style:style style:name="%%s" style:family="table-cell">'
                    '<style:table-cell-properties fo:padding="%.2fcm"%s%s '
                    'style:vertical-align="%s"/></style:style>' % (pad, bprops, shade, valign))
            return cell_styles[key]
        para_styles = {}

        def para_style(align, bold):
            key = (align, bold)
            if key not in para_styles:
                para_styles[key] = self.style(
                    '<style:style style:name="%%s" style:family="paragraph" '
                    'style:parent-style-name="Standard"><style:paragraph-properties '
                    'fo:text-align="%s"/><style:text-properties fo:font-size="%gpt"%s/>'
                    '</style:style>' % ({"l": "start", "r": "end", "c": "center"}[align],
                                        self.size, ' fo:font-weight="bold"' if bold else ""))
            return para_styles[key]
        rstyle = None
        if row_h:
            rstyle = self.style('<style:style style:name="%%s" style:family="table-row">'
                                '<style:table-row-properties style:row-height="%.3fcm" '
                                'fo:keep-together="always"/></style:style>' % row_h)
        if t.caption:
            self.para(t.caption, bold=True)
        out = ['<table:table table:name="T%d" table:style-name="%s">' % (self.n, tname)]
        out += ['<table:table-column table:style-name="%s"/>' % s for s in cols]
        covered = {}
        valign = self.rng.choice(["top", "middle"])
        for ri, row in enumerate(t.rows):
            if ri == 0 and t.head:
                out.append("<table:table-header-rows>")
            out.append("<table:table-row%s>" % (' table:style-name="%s"' % rstyle if rstyle
                                                 else ""))
            col = 0
            cells = iter(row)
            while col < ncols:
                if covered.get((ri, col)):
                    out.append("<table:covered-table-cell/>")
                    col += 1
                    continue
                lines, span, rows, align = next(cells)
                attrs = ' table:style-name="%s"' % cell_style(ri < t.head, "top" if rows > 1
                                                            else valign)
                if span > 1:
                    attrs += ' table:number-columns-spanned="%d"' % span
                if rows > 1:
                    attrs += ' table:number-rows-spanned="%d"' % rows
                    for k in range(1, rows):
                        for s in range(span):
                            covered[(ri + k, col + s)] = True
                ps = para_style("c" if span > 1 else align, ri < t.head)
                out.append('<table:table-cell office:value-type="string"%s>%s'
                           '</table:table-cell>' % (attrs, "".join(
                               '<text:p text:style-name="%s">%s</text:p>' % (ps, escape(l))
                               for l in lines) or '<text:p text:style-name="%s"/>' % ps))
                out += ["<table:covered-table-cell/>"] * (span - 1)
                col += span
            out.append("</table:table-row>")
            if ri == t.head - 1:
                out.append("</table:table-header-rows>")
            if exp:
                self.exp.row(expected_row(t, ri))
        out.append("</table:table>")
        self.body.append("\n".join(out))
        for n in t.notes:
            self.para(n, size=self.size - 1)

    def xml(self, landscape):
        out = [odf_head("text"), '<office:font-face-decls><style:font-face style:name="F" '
               'svg:font-family="&apos;%s&apos;"/></office:font-face-decls>' % self.font]
        out.append('<office:styles><style:style style:name="Standard" style:family="paragraph">'
                   '<style:paragraph-properties fo:margin-top="0pt" fo:margin-bottom="0pt"/>'
                   '<style:text-properties style:font-name="F" fo:font-size="%gpt"/>'
                   '</style:style></office:styles>' % self.size)
        out.append("<office:automatic-styles>")
        out += self.styles
        for name, w, h in (("pm1", 21, 29.7), ("pm2", 29.7, 21)):
            out.append('<style:page-layout style:name="%s"><style:page-layout-properties '
                       'fo:page-width="%gcm" fo:page-height="%gcm" style:print-orientation="%s" '
                       'fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" '
                       'fo:margin-right="2cm"/></style:page-layout>'
                       % (name, w, h, "portrait" if w < h else "landscape"))
        out.append("</office:automatic-styles>")
        out.append('<office:master-styles><style:master-page style:name="Standard" '
                   'style:page-layout-name="pm1"/><style:master-page style:name="Landscape" '
                   'style:page-layout-name="pm2"/></office:master-styles>')
        out.append("<office:body><office:text>")
        out += self.body
        out.append("</office:text></office:body></office:document>\n")
        return "\n".join(out)


def columns(t, ncols):
    """The column each cell of each row starts at, past the cells merged down from above."""
    covered, out = set(), []
    for ri, row in enumerate(t.rows):
        cols, col = [], 0
        for lines, span, rows, _ in row:
            while (ri, col) in covered:
                col += 1
            cols.append(col)
            for k in range(1, rows):
                covered.update((ri + k, col + s) for s in range(span))
            col += span
        out.append(cols)
    return out


def expected_row(t, ri):
    return [("\n".join(lines), span) for lines, span, _, _ in t.rows[ri]]


# ---------------------------------------------------------------------------------------------
# Table contents


def quarterly(rng, doc):
    year = rng.randint(2018, 2025)
    rows = [[c(""), c(str(year), 4, align="c"), c("")],
            [c("Account")] + [c("Q%d" % q, align="r") for q in range(1, 5)] + [c("Total", align="r")]]
    for a in rng.sample(ACCOUNTS, rng.randint(5, 10)):
        vals = [rng.randint(100, 90000) for _ in range(4)]
        rows.append([c(a)] + [c("{:,}".format(v), align="r") for v in vals]
                    + [c("{:,}".format(sum(vals)), align="r")])
    return Table(rows, 2, "Table %d: Costs by quarter, %d" % (rng.randint(1, 9), year))


def projects(rng, doc):
    """Group labels merged down their rows; a notes column of several lines."""
    rows = [[c("Area"), c("Project"), c("Lead"), c("Status"), c("Remarks")]]
    for area in rng.sample(["Buildings", "Roads", "Water", "Schools", "Parks", "IT"],
                           rng.randint(2, 3)):
        n = rng.randint(2, 3)
        for i in range(n):
            remark = wrap_words(sentence(rng).split(), 110,
                                lambda s: text_width(s, doc.font, doc.size))[:3]
            rows.append(([c(area, rows=n)] if i == 0 else []) +
                        [c("%s %s" % (rng.choice(TOWNS), rng.choice(["depot", "bridge",
                                                                     "library", "hall"]))),
                         c(person(rng)), c(rng.choice(["planned", "running", "done", "on hold"])),
                         c(remark)])
    return Table(rows, 1, "Table %d: Projects" % rng.randint(1, 9))


def expected_projects(t):
    """A group label merged down its rows is set at the top: it belongs to the first."""
    out = []
    for row in t.rows:
        cells = [("\n".join(l), s) for l, s, _, _ in row]
        if len(row) == 4:
            cells.insert(0, ("", 1))
        out.append(cells)
    return out


def contacts(rng, doc):
    rows = [[c("Name"), c("Office"), c("Phone"), c("Hours")]]
    for _ in range(rng.randint(5, 9)):
        rows.append([c(person(rng)), c(["%d %s Street" % (rng.randint(1, 99), rng.choice(TOWNS)),
                                         rng.choice(TOWNS)]),
                     c("0%d %d %d" % (rng.randint(10, 99), rng.randint(100, 999),
                                      rng.randint(1000, 9999))),
                     c(rng.choice(["Mon\u2013Fri 8\u201316", "Tue, Thu 9\u201312",
                                   "by appointment"]))])
    return Table(rows, 1, "Table %d: Contacts" % rng.randint(1, 9))


def register(rng, rows_n, short=False):
    rows = [[c("No."), c("Date"), c("Supplier"), c("Invoice"), c("Net", align="r"),
             c("VAT", align="r"), c("Gross", align="r")]]
    for i in range(rows_n):
        net = rng.uniform(10, 20000)
        vat = net * rng.choice([0.07, 0.19, 0.2])
        rows.append([c(str(i + 1)), c("%02d.%02d.%d" % (rng.randint(1, 28), rng.randint(1, 12),
                                                        rng.randint(2023, 2025))),
                     c(rng.choice(TOWNS) if short else
                       "%s %s" % (rng.choice(TOWNS), rng.choice(["Ltd", "GmbH", "& Co", "AG"]))),
                     c("R-%05d" % rng.randint(0, 99999)), c("{:,.2f}".format(net), align="r"),
                     c("{:,.2f}".format(vat), align="r"),
                     c("{:,.2f}".format(net + vat), align="r")])
    return Table(rows, 1)


def monthly(rng):
    year = rng.randint(2019, 2025)
    rows = [[c("Region")] + [c(m, align="r") for m in MONTHS] + [c("Year", align="r")]]
    for r in rng.sample(REGIONS, rng.randint(5, 9)):
        vals = [rng.randint(10, 999) for _ in MONTHS]
        rows.append([c(r)] + [c(str(v), align="r") for v in vals] +
                    [c("{:,}".format(sum(vals)), align="r")])
    return Table(rows, 1, "Table %d: Visitors by month, %d (thousand)" % (rng.randint(1, 9), year))


def fitted(make, write):
    """Writes the first of up to ten tables from make(short) that fits, with less padding and
    shorter texts as it tries; returns it."""
    for attempt in range(10):
        t = make(attempt >= 5)
        try:
            write(t, 0.1 if attempt < 5 else 0.05)
            return t
        except ValueError as e:
            why = e
    raise RuntimeError("no table fits the page: %s" % why)


def report(rng, doc):
    width = 17 * CM
    doc.exp.page()
    doc.para("%s %s" % (rng.choice(TOWNS), rng.choice(["Council", "Trust", "Works"])), bold=True,
             size=doc.size + 6)
    doc.para("Report to the board, %s %d" % (rng.choice(MONTHS), rng.randint(2020, 2025)),
             size=doc.size + 2)
    doc.para("")
    doc.prose(width, rng.randint(2, 3))
    borders = list(BORDERS)
    for make in rng.sample([quarterly, projects, contacts], 2):
        pad = rng.choice([0.05, 0.1, 0.2])
        t = fitted(lambda short: make(rng, doc), lambda t, p: doc.table(
            t, width, rng.choice(borders), min(p, pad), exp=False))
        doc.exp.rows(expected_projects(t) if make is projects else
                     [expected_row(t, i) for i in range(len(t.rows))])
        doc.para("")
        if rng.random() < 0.5:
            doc.prose(width, 1)
    # The long table: on a page of its own, rows of an exact height, the break mid-row.
    doc.exp.page()
    size_h = doc.size * 1.17 / CM          # a line of the caption, in cm
    avail = 25.7 - size_h - 0.05
    row_h = 0.7 if doc.size <= 10 else 0.8
    while (avail / row_h) % 1 < 0.3 or (avail / row_h) % 1 > 0.7:
        row_h += 0.013
    first = int(avail / row_h)              # rows on the first page, the heading row included
    n = first - 1 + rng.randint(8, 20)
    doc.para("Register of invoices", bold=True, brk=True)
    t = fitted(lambda short: register(rng, n, short), lambda t, pad: doc.table(
        t, width, rng.choice(["grid", "rows", "none"]), pad, row_h=row_h, exp=False))
    for i in range(len(t.rows)):
        if i == first:
            doc.exp.page()
            doc.exp.row(expected_row(t, 0))
        doc.exp.row(expected_row(t, i))
    # A landscape page for the wide monthly table.
    doc.exp.page()
    doc.para("Annex: monthly figures", bold=True, master="Landscape")
    fitted(lambda short: monthly(rng), lambda t, pad: doc.table(t, 25.7 * CM, rng.choice(borders), pad))
    doc.para("Figures rounded to the nearest thousand.", size=doc.size - 1)


def document(src_dir, name, seed):
    rng = seeded(name, seed)
    doc = Doc(rng, rng.choice(FONTS), rng.choice([9, 10, 11]))
    report(rng, doc)
    path = os.path.join(src_dir, name + ".fodt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc.xml(True))
    doc.exp.write(os.path.join(src_dir, name + ".json"))
    return path


def generate(src_dir, seed, only=""):
    return [document(src_dir, "odt-report-%d" % i, seed) for i in range(6)
            if ("odt-report-%d" % i).startswith(only)]
