"""Web pages (HTML) printed to PDF by LibreOffice Writer, as a user prints a shop's price page,
an intranet report or a documentation page.

The pages have a site line and a navigation line, headings, paragraphs, tables with or without
borders and cell padding (header cells spanning columns, cells of several lines, numbers
aligned right, cells set at the top or in the middle of their row), code listings in <pre>, and
a footer line. Lines of text end in <br> where we break them, each well short of the page's
width, so that every line is known; tables are kept well inside the width for the same reason.
"""
import os
from html import escape

import tables
from common import TOWNS, Expected, paragraph_words, seeded, text_width, wrap_words

FONTS = [("Liberation Serif", "Liberation Serif"), ("Liberation Sans", "Liberation Sans"),
         ("DejaVu Sans", "DejaVu Sans"), ("Carlito", "Carlito"),
         ("DejaVu Serif", "DejaVu Serif")]
WIDTH = 440.0    # points of line that every line and table stays within (Letter and A4 alike)
PAGE_W = 480.0    # points of line LibreOffice gives a page of HTML
CAPACITY = 620.0  # points of height a page's content stays within


class Page:
    def __init__(self, rng, exp, font, size):
        self.rng, self.exp, self.font, self.size = rng, exp, font, size
        self.html = []
        self.used = 0.0

    def new_page(self):
        self.exp.page()
        self.used = 0.0
        return ' style="page-break-before: always"' if len(self.exp.pages) > 1 else ""

    def line(self, text, tag="p", size=None, attrs=""):
        size = size or self.size
        self.html.append('<%s%s style="font-size: %gpt">%s</%s>' % (tag, attrs, size,
                                                                    escape(text), tag))
        self.exp.line(text)
        self.used += size * 2.2

    def paragraph(self, words):
        lines = wrap_words(words, WIDTH * 0.85, lambda s: text_width(s, self.font, self.size))
        self.html.append("<p>%s</p>" % "<br>\n".join(escape(l) for l in lines))
        for l in lines:
            self.exp.line(l)
        self.used += self.size * 1.3 * (len(lines) + 1)

    def code(self, lines):
        self.html.append("<pre>%s</pre>" % "\n".join(escape(l) for l in lines))
        for l in lines:
            self.exp.line(" ".join(l.split()))
        self.used += 12 * (len(lines) + 1)

    def table(self, t, border, pad, valign):
        if t.title:
            self.line(t.title, "h3", self.size * 1.2)
        # LibreOffice's own widths for a table without one can wrap cells that would fit; a
        # width in percent of the line, full or with room over the text, is laid out as given.
        need = table_width(t, self.font, self.size, pad)
        width = 100 if self.rng.random() < 0.4 else min(100, int(100 * need * 1.35 / PAGE_W) + 1)
        h = ['<table width="%d%%" border="%d" cellpadding="%d" cellspacing="%d">'
             % (width, border, pad, self.rng.choice([0, 0, 2]))]
        for ri, row in enumerate(t.head + t.body):
            head = ri < len(t.head)
            cells, col = [], 0
            for c in row:
                a = "center" if c.span > 1 else {"l": "left", "r": "right", "c": "center",
                                                  "d": "right"}[t.aligns[col]]
                attrs = ' align="%s"' % a
                if c.span > 1:
                    attrs += ' colspan="%d"' % c.span
                if not head and valign != "middle":
                    attrs += ' valign="%s"' % valign
                text = "&nbsp;" * (3 * c.indent) + "<br>".join(escape(l) for l in c.lines)
                if c.bold and not head:
                    text = "<b>%s</b>" % text
                cells.append("<%s%s>%s</%s>" % ("th" if head else "td", attrs, text,
                                                "th" if head else "td"))
                col += c.span
            h.append("<tr>%s</tr>" % "".join(cells))
            self.exp.row([(c.text, c.span) for c in row])
        h.append("</table>")
        self.html.append("\n".join(h))
        for n in t.notes:
            self.line(n, size=self.size * 0.9)
        self.used += table_height(t, self.size, pad)


def table_height(t, size, pad):
    return sum(max(len(c.lines) for c in r) * size * 1.25 + 2 * pad + 3
               for r in t.head + t.body) + (size * 3 if t.title else 0) + len(t.notes) * size * 2


def table_width(t, font, size, pad):
    return t.text_width(font, size) * 1.08 + t.ncols * (2 * pad + 8)


def fit(page, make, pad, room):
    for _ in range(30):
        t = make(page.rng)
        if table_width(t, page.font, page.size, pad) > WIDTH:
            continue
        while table_height(t, page.size, pad) > room and len(t.body) > 4:
            t.body.pop()
        if table_height(t, page.size, pad) <= room:
            return t
    return None


SITES = ["%s Hardware" % t for t in TOWNS[:6]] + ["%s Council" % t for t in TOWNS[6:12]]


def site(rng, page, kinds, npages):
    name = rng.choice(SITES)
    nav = " | ".join(rng.sample(["Home", "Products", "Prices", "News", "Contact", "About us",
                                 "Downloads", "Support"], 5))
    for p in range(npages):
        brk = page.new_page()
        page.html.append('<p%s style="font-size: %gpt"><b>%s</b></p>'
                         % (brk, page.size * 1.6, escape(name)))
        page.exp.line(name)
        page.used += page.size * 3
        page.line(nav, size=page.size * 0.9)
        page.line(rng.choice(["Prices and delivery", "Opening hours and services",
                              "Figures of the year", "Our range", "Service report"]), "h1",
                  page.size * 1.8)
        page.paragraph(paragraph_words(rng, rng.randint(1, 3)))
        for kind in rng.sample(kinds, 2):
            pad = rng.choice([0, 1, 2, 4, 6])
            room = CAPACITY - page.used - 80
            t = fit(page, tables.KINDS[kind], pad, room)
            if t is None:
                continue
            page.table(t, rng.choice([0, 0, 1, 1, 2]), pad, rng.choice(["top", "middle"]))
            if CAPACITY - page.used > 120 and rng.random() < 0.5:
                page.paragraph(paragraph_words(rng, 1))
        if kinds is DOCS_KINDS and CAPACITY - page.used > 100:
            page.code(rng.choice([["curl -s https://example.test/api/items?page=2",
                                   "{\"items\": 20, \"next\": 3}"],
                                  ["<table>", "  <tr><td>cell</td></tr>", "</table>"]]))
        page.line("Copyright %d %s - all prices include tax" % (rng.randint(2020, 2026), name),
                  size=page.size * 0.8)


SHOP_KINDS = ["pricelist", "comparison", "invoice", "people"]
REPORT_KINDS = ["budget", "statistics", "timeseries", "ledger", "sparse", "emissions",
                "population"]
DOCS_KINDS = ["options", "comparison", "measurements", "people"]


def document(src_dir, name, seed, kinds, npages):
    """Writes NAME.html and its expected cells into src_dir; LibreOffice converts it."""
    rng = seeded(name, seed)
    font, css = rng.choice(FONTS)
    size = rng.choice([9, 10, 11, 12])
    exp = Expected(name.rsplit("-", 1)[0])
    page = Page(rng, exp, font, size)
    site(rng, page, kinds, npages)
    html = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s</title></head>\n'
            '<body style="font-family: \'%s\'; font-size: %gpt">\n%s\n</body></html>\n'
            % (escape(name), css, size, "\n".join(page.html)))
    path = os.path.join(src_dir, name + ".html")
    with open(path, "w", encoding="utf-8") as f:
        f.write(html)
    exp.write(os.path.join(src_dir, name + ".json"))
    return path


DOCS = [("web-shop", SHOP_KINDS, 4, 2), ("web-report", REPORT_KINDS, 4, 2),
        ("web-docs", DOCS_KINDS, 3, 1)]


def generate(src_dir, seed, only=""):
    paths = []
    for prefix, kinds, count, pages in DOCS:
        for i in range(count):
            name = "%s-%d" % (prefix, i)
            if name.startswith(only):
                paths.append(document(src_dir, name, seed, kinds, pages))
    return paths
