"""Spreadsheets written as flat OpenDocument (.fods) for LibreOffice Calc to print as PDF.

Each document is one or more sheets; a sheet holds one or more tables (and lines of text) on
the sheet's one column grid, as spreadsheets do: a summary block above a detail table shares
its columns. Column widths come from the measured text, so cells sit as close as a spreadsheet
sets them: a right-aligned number and the left-aligned text of the next column are only the
cell padding apart. Wrapped cells are cells of several paragraphs in a row made tall enough;
page breaks are set by hand so that the expected page of every row is known.
"""
import os
from xml.sax.saxutils import escape

import tables
from common import TOWNS, Expected, odf_head, seeded, text_width

CM = 72 / 2.54
FONTS = ["Liberation Sans", "Liberation Sans", "Carlito", "DejaVu Sans", "Liberation Serif"]

HEAD = odf_head("spreadsheet")


class Sheet:
    def __init__(self, name):
        self.name = name
        self.rows = []     # (cells, nlines); cells: (lines, span, style)
        self.widths = {}   # column -> width in points
        self.spills = []   # (column, width): texts that may run over the empty cell after them


class Doc:
    def __init__(self, rng, font, size, landscape=False, borders=False, headers=True,
                 valign="bottom", spill=False):
        self.rng, self.font, self.size = rng, font, size
        self.spill = spill and not borders
        # Room beside the widest text of a column: fitted by hand down to the padding, as
        # LibreOffice's optimal width sets it, or wider.
        self.pad = rng.choice([5.0, 7.2, 7.2, 12.0, 20.0])
        self.landscape, self.borders, self.headers, self.valign = (landscape, borders, headers,
                                                                   valign)
        self.sheets = []
        self.page_w, self.page_h = (29.7 * CM, 21.0 * CM) if landscape else (21.0 * CM, 29.7 * CM)
        self.margin = 2.0 * CM
        self.styles = {}

    @property
    def text_w(self):
        return self.page_w - 2 * self.margin - 0.5 * CM

    @property
    def text_h(self):
        # header and footer take about 1.1 cm each; keep 1.5 cm to spare
        return self.page_h - 2 * self.margin - (2.2 * CM if self.headers else 0) - 1.5 * CM

    def line_h(self, size=None):
        return (size or self.size) * 1.28

    def cell_style(self, align="start", bold=False, wrap=False, border=None, indent=0):
        key = (align, bold, wrap, border, indent)
        if key not in self.styles:
            self.styles[key] = "ce%d" % (len(self.styles) + 1)
        return self.styles[key]

    def style_xml(self):
        out = []
        for (align, bold, wrap, border, indent), name in self.styles.items():
            cell = 'style:vertical-align="%s"' % self.valign
            if wrap:
                cell += ' fo:wrap-option="wrap"'
            if border:
                cell += ' fo:border="0.06pt solid #000000"'
            out.append('<style:style style:name="%s" style:family="table-cell" '
                       'style:parent-style-name="Default"><style:table-cell-properties %s/>'
                       '<style:paragraph-properties fo:text-align="%s"%s/>%s</style:style>'
                       % (name, cell, align,
                          ' fo:margin-left="%dpt"' % (indent * self.size) if indent else "",
                          '<style:text-properties fo:font-weight="bold"/>' if bold else ""))
        return "\n".join(out)


def measure(doc, line, bold=False):
    return text_width(line, doc.font, doc.size, bold)


ALIGN = {"l": "start", "r": "end", "c": "center", "d": "end"}


def add_table(doc, sheet, t, exp_rows, start_col=0, title_bold=True):
    """Puts t on the sheet from its current last row and records its expected rows."""
    pad = doc.pad
    if t.title:
        sheet.rows.append(([(t.title.split("\n"), 1, doc.cell_style(bold=title_bold))], 1))
        exp_rows.append([(t.title, 1)])
    border = "all" if doc.borders else None
    for ri, row in enumerate(t.head + t.body):
        head = ri < len(t.head)
        cells, col = [], start_col
        for k, c in enumerate(row):
            align = "center" if c.span > 1 else ALIGN[t.aligns[col - start_col]]
            bold = head or c.bold
            cells.append((c.lines, c.span, doc.cell_style(align, bold, len(c.lines) > 1, border,
                                                          c.indent)))
            if c.span == 1:
                w = max([measure(doc, l, bold) for l in c.lines] + [0]) + pad + c.indent * doc.size
                # A text before an empty cell runs over it, as spreadsheets print it.
                if doc.spill and align == "start" and len(c.lines) == 1 and k + 1 < len(row) \
                        and not row[k + 1].lines and row[k + 1].span == 1:
                    sheet.spills.append((col, w))
                else:
                    sheet.widths[col] = max(sheet.widths.get(col, 0), w)
            col += c.span
        sheet.rows.append((cells, max([len(c.lines) for c in row] + [1])))
        exp_rows.append([(c.text, c.span) for c in row])
    for n in t.notes:
        sheet.rows.append(([([n], 1, doc.cell_style())], 1))
        exp_rows.append([(n, 1)])


def spans_fit(doc, sheet):
    """Widens columns under merged cells whose text would not fit, and columns whose texts
    would run beyond the empty cell after them."""
    for col, w in sheet.spills:
        here, after = sheet.widths.setdefault(col, 20), sheet.widths.setdefault(col + 1, 20)
        if w > here + after - 5:
            sheet.widths[col] = w - after + 5
    for cells, _ in sheet.rows:
        col = 0
        for lines, span, _ in cells:
            if span > 1 and lines:
                need = max(measure(doc, l, True) for l in lines) + 5
                have = sum(sheet.widths.get(k, 20) for k in range(col, col + span))
                if need > have:
                    for k in range(col, col + span):
                        sheet.widths[k] = sheet.widths.get(k, 20) + (need - have) / span
            col += span


def sheet_xml(doc, sheet, exp_rows, exp):
    """The sheet's XML; adds its pages and rows to exp, breaking pages by hand."""
    ncols = max(sheet.widths) + 1 if sheet.widths else 1
    out = ['<table:table table:name="%s" table:style-name="ta1">' % escape(sheet.name)]
    for k in range(ncols):
        out.append('<table:table-column table:style-name="co%d"/>' % doc.col_style(
            sheet.widths.get(k, 30)))
    used = doc.text_h + 1  # the first row starts a page
    first = True
    for (cells, nlines), exp_row in zip(sheet.rows, exp_rows):
        h = doc.line_h() * nlines + 3
        brk = used + h > doc.text_h
        if brk:
            exp.page()
            if doc.headers:
                exp.line(sheet.name)
            used = 0
        used += h
        # Every sheet starts on a new page by itself; later pages are broken by hand.
        out.append('<table:table-row table:style-name="%s">' % doc.row_style(h, brk and not first))
        first = False
        for lines, span, style in cells:
            attrs = ' table:style-name="%s"' % style
            if span > 1:
                attrs += ' table:number-columns-spanned="%d"' % span
            if lines:
                attrs += ' office:value-type="string"'
            out.append("<table:table-cell%s>%s</table:table-cell>"
                       % (attrs, "".join("<text:p>%s</text:p>" % escape(l) for l in lines)))
            if span > 1:
                out.append('<table:covered-table-cell table:number-columns-repeated="%d"/>'
                           % (span - 1))
        out.append("</table:table-row>")
        if any(text for text, _ in exp_row):
            exp.row(exp_row)
    out.append("</table:table>")
    return "\n".join(out)


def write(doc, path, exp):
    colstyles, rowstyles = {}, {}

    def col_style(w):
        key = round(w, 1)
        colstyles.setdefault(key, len(colstyles) + 1)
        return colstyles[key]

    def row_style(h, brk):
        key = (round(h, 1), brk)
        rowstyles.setdefault(key, len(rowstyles) + 1)
        return "ro%d" % rowstyles[key]
    doc.col_style, doc.row_style = col_style, row_style
    body = []
    for sheet, exp_rows in doc.sheets:
        spans_fit(doc, sheet)
        start = len(exp.pages)
        body.append(sheet_xml(doc, sheet, exp_rows, exp))
        doc.sheet_pages = len(exp.pages) - start
    # Footers last: page numbers count the pages of the whole document.
    if doc.headers:
        for n, page in enumerate(exp.pages, 1):
            page.append([("Page %d" % n, 1)])
    xml = [HEAD, '<office:font-face-decls><style:font-face style:name="%s" '
           'svg:font-family="&apos;%s&apos;"/></office:font-face-decls>' % (doc.font, doc.font)]
    xml.append('<office:styles><style:style style:name="Default" style:family="table-cell">'
               '<style:text-properties style:font-name="%s" fo:font-size="%gpt"/>'
               '</style:style></office:styles>' % (doc.font, doc.size))
    xml.append("<office:automatic-styles>")
    xml.append('<style:style style:name="ta1" style:family="table" style:master-page-name="PM">'
               '<style:table-properties table:display="true"/></style:style>')
    for w, n in colstyles.items():
        xml.append('<style:style style:name="co%d" style:family="table-column">'
                   '<style:table-column-properties style:column-width="%.2fpt"/></style:style>'
                   % (n, w))
    for (h, brk), n in rowstyles.items():
        xml.append('<style:style style:name="ro%d" style:family="table-row">'
                   '<style:table-row-properties style:row-height="%.2fpt" '
                   'style:use-optimal-row-height="false"%s/></style:style>'
                   % (n, h, ' fo:break-before="page"' if brk else ""))
    xml.append(doc.style_xml())
    hf = '<style:header-footer-properties fo:min-height="0.75cm" fo:margin-bottom="0.25cm" ' \
         'fo:margin-top="0.25cm"/>'
    xml.append('<style:page-layout style:name="pm1"><style:page-layout-properties '
               'fo:page-width="%.2fpt" fo:page-height="%.2fpt" style:print-orientation="%s" '
               'fo:margin-top="%.2fpt" fo:margin-bottom="%.2fpt" fo:margin-left="%.2fpt" '
               'fo:margin-right="%.2fpt" style:first-page-number="1"/>'
               '<style:header-style>%s</style:header-style><style:footer-style>%s'
               '</style:footer-style></style:page-layout>'
               % (doc.page_w, doc.page_h, "landscape" if doc.landscape else "portrait",
                  doc.margin, doc.margin, doc.margin, doc.margin,
                  hf if doc.headers else "", hf if doc.headers else ""))
    xml.append("</office:automatic-styles>")
    if doc.headers:
        master = ('<style:header><text:p><text:sheet-name>?</text:sheet-name></text:p>'
                  '</style:header><style:footer><text:p>Page <text:page-number>1'
                  '</text:page-number></text:p></style:footer>')
    else:
        master = ('<style:header style:display="false"/>'
                  '<style:footer style:display="false"/>')
    xml.append('<office:master-styles><style:master-page style:name="PM" '
               'style:page-layout-name="pm1">%s</style:master-page></office:master-styles>'
               % master)
    xml.append("<office:body><office:spreadsheet>")
    xml.extend(body)
    xml.append("</office:spreadsheet></office:body></office:document>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(xml))


def fits(doc, sheet):
    spans_fit(doc, sheet)
    return sum(sheet.widths.values()) + 30 * (max(sheet.widths) + 1 - len(sheet.widths)) \
        <= doc.text_w


# ---------------------------------------------------------------------------------------------
# The documents

def new_doc(rng, **kw):
    kw.setdefault("font", rng.choice(FONTS))
    kw.setdefault("size", rng.choice([9, 10, 10, 11]))
    kw.setdefault("borders", rng.random() < 0.35)
    kw.setdefault("headers", rng.random() < 0.6)
    kw.setdefault("valign", rng.choice(["bottom", "bottom", "middle", "top"]))
    kw.setdefault("spill", rng.random() < 0.6)
    return Doc(rng, **kw)


def add_sheet(doc, name, blocks):
    """blocks: Tables, or strings (a line of text), or None (an empty row), one after the
    other on the sheet. Returns False when the sheet is too wide for the page."""
    sheet, exp_rows = Sheet(name), []
    for b in blocks:
        if b is None:
            sheet.rows.append(([], 1))
            exp_rows.append([])
        elif isinstance(b, str):
            sheet.rows.append(([([b], 1, doc.cell_style(bold=True))], 1))
            exp_rows.append([(b, 1)])
        else:
            add_table(doc, sheet, b, exp_rows)
    if not fits(doc, sheet):
        return False
    doc.sheets.append((sheet, exp_rows))
    return True


def make(kind, rng):
    """One document of the given kind: a Doc with its sheets."""
    for _ in range(30):
        if kind == "ledger":
            doc = new_doc(rng)
            ok = add_sheet(doc, "Ledger", [tables.ledger(rng, rng.randint(20, 60))])
        elif kind == "timeseries":
            doc = new_doc(rng, landscape=True, size=rng.choice([8, 9, 10]))
            ok = add_sheet(doc, "Monthly", [tables.timeseries(rng), None,
                                            tables.timeseries(rng)])
        elif kind == "statistics":
            doc = new_doc(rng, size=rng.choice([7, 8, 9]))
            ok = add_sheet(doc, "Employment", [tables.statistics(rng)])
            ok = ok and add_sheet(doc, "Detail", [tables.statistics(rng)])
        elif kind == "emissions":
            doc = new_doc(rng, size=rng.choice([8, 9, 10]))
            ok = add_sheet(doc, "Releases", [tables.emissions(rng), None, None,
                                             tables.emissions(rng)])
        elif kind == "pricelist":
            doc = new_doc(rng)
            ok = add_sheet(doc, "Prices", [tables.pricelist(rng)])
            ok = ok and add_sheet(doc, "Clearance", [tables.pricelist(rng, wrap=False)])
        elif kind == "budget":
            doc = new_doc(rng)
            ok = add_sheet(doc, "Budget", ["%s Council" % rng.choice(TOWNS), None,
                                           tables.budget(rng)])
        elif kind == "invoice":
            doc = new_doc(rng, headers=False)
            company = "%s %s Ltd" % (rng.choice(TOWNS), rng.choice(["Supplies", "Trading"]))
            ok = add_sheet(doc, "Invoice", [company, "%d %s Street" % (rng.randint(1, 90),
                                                                       rng.choice(TOWNS)),
                                            None, "Invoice %d-%04d" % (rng.randint(2020, 2026),
                                                                       rng.randint(1, 9999)),
                                            None, tables.invoice_items(rng), None,
                                            "Payable within 30 days."])
        elif kind == "population":
            doc = new_doc(rng, size=rng.choice([8, 9, 10]))
            ok = add_sheet(doc, "Population", [tables.population(rng), None,
                                               tables.population(rng)])
        elif kind == "workbook":
            doc = new_doc(rng)
            ok = (add_sheet(doc, "Staff", [tables.people(rng), None, tables.comparison(rng)])
                  and add_sheet(doc, "Rota", [tables.sparse(rng)])
                  and add_sheet(doc, "Lab", [tables.measurements(rng)]))
        else:
            raise ValueError(kind)
        if ok:
            return doc
    raise RuntimeError("no %s sheet fits the page" % kind)


DOCS = [("ledger", 3), ("timeseries", 3), ("statistics", 2), ("emissions", 2),
        ("pricelist", 3), ("budget", 2), ("population", 2), ("invoice", 2), ("workbook", 3)]


def generate(out, seed, only=""):
    """Writes the .fods files and their expected cells into out, for LibreOffice to convert.
    Returns the .fods paths."""
    paths = []
    for kind, count in DOCS:
        for i in range(count):
            name = "calc-%s-%d" % (kind, i)
            if not name.startswith(only):
                continue
            rng = seeded(name, seed)
            doc = make(kind, rng)
            exp = Expected("calc-" + kind)
            path = os.path.join(out, name + ".fods")
            write(doc, path, exp)
            exp.write(os.path.join(out, name + ".json"))
            paths.append(path)
    return paths
