"""Letters and memos written as flat OpenDocument text (.fodt) for LibreOffice Writer, whose
tables are set with tab stops, as many office documents are: no table object, just
paragraphs of tab-separated cells on left, right, centre and decimal tab stops.

The stops come from the measured text, so a cell never reaches the next stop (which would
push the rest of the row one stop on). Lines of prose are paragraphs of their own.
"""
import os
from xml.sax.saxutils import escape

import tables
from common import (TOWNS, Expected, date_text, odf_head, paragraph_words, person, seeded,
                    text_width, wrap_words)

FONTS = ["Liberation Serif", "Liberation Sans", "DejaVu Sans", "Carlito", "DejaVu Serif"]
WIDTH = 16.0 * 72 / 2.54   # the text area: A4 with 2.5 cm margins
CAPACITY = 640.0

HEAD = odf_head("text")


def _split_point(s):
    i = s.find(".")
    return (s, "") if i < 0 else (s[:i], s[i:])


def tab_stops(t, font, size, gap):
    """The tab stops of the heading rows and of the body rows: lists of (kind, position)."""
    n = t.ncols
    widths, ints, fracs = [0.0] * n, [0.0] * n, [0.0] * n
    for ri, row in enumerate(t.head + t.body):
        head = ri < len(t.head)
        for k, c in enumerate(row):
            w = text_width(c.text, font, size, head or c.bold)
            widths[k] = max(widths[k], w)
            if t.aligns[k] == "d" and not head:
                a, f = _split_point(c.text)
                ints[k] = max(ints[k], text_width(a, font, size))
                fracs[k] = max(fracs[k], text_width(f, font, size))
    lefts, x = [], 0.0
    for k in range(n):
        widths[k] = max(widths[k], ints[k] + fracs[k])
        lefts.append(x)
        x += widths[k] + gap
    head, body = [], []
    for k, a in enumerate(t.aligns):
        right = lefts[k] + widths[k]
        if a == "l":
            stop = ("left", lefts[k])
            head.append(stop)
            body.append(stop)
        elif a == "c":
            stop = ("center", lefts[k] + widths[k] / 2)
            head.append(stop)
            body.append(stop)
        elif a == "r":
            head.append(("right", right))
            body.append(("right", right))
        else:
            head.append(("right", right))
            body.append(("char", right - fracs[k]))
    return head, body, x - gap


class Doc:
    def __init__(self, rng, font, size):
        self.rng, self.font, self.size = rng, font, size
        self.paras = []      # (style name, xml of the content)
        self.styles = {}     # tab stops -> style name
        self.used = 0.0
        self.exp = None

    def style(self, stops, bold=False):
        key = (tuple(stops), bold)
        if key not in self.styles:
            self.styles[key] = "T%d" % (len(self.styles) + 1)
        return self.styles[key]

    def line(self, text, bold=False, size=None, align="start", new_page=False):
        name = "L%s%s%s%s" % ("b" if bold else "", int(size or self.size), align,
                              "p" if new_page else "")
        self.paras.append((name, escape(text), ("line", bold, size or self.size, align,
                                                new_page)))
        self.exp.line(text)
        self.used += (size or self.size) * 1.5

    def blank(self):
        self.paras.append(("Standard", "", None))
        self.used += self.size * 1.2

    def table(self, t, gap):
        head, body, _ = tab_stops(t, self.font, self.size, gap)
        if t.title:
            self.line(t.title, bold=True)
        for ri, row in enumerate(t.head + t.body):
            is_head = ri < len(t.head)
            stops = head if is_head else body
            # A row's first cell sits at the margin when it is left-aligned, else on a stop.
            lead = stops[0][0] != "left" or stops[0][1] > 0
            use = stops if lead else stops[1:]
            parts = [escape(c.text) for c in row]
            xml = ("<text:tab/>" if lead else "") + "<text:tab/>".join(parts)
            self.paras.append((self.style(use, is_head), xml, None))
            self.exp.row([c.text for c in row])
            self.used += self.size * 1.25
        for n in t.notes:
            self.line(n, size=self.size - 1)

    def xml(self):
        out = [HEAD, '<office:font-face-decls><style:font-face style:name="F" '
               'svg:font-family="&apos;%s&apos;"/></office:font-face-decls>' % self.font]
        out.append('<office:styles><style:style style:name="Standard" style:family="paragraph">'
                   '<style:paragraph-properties fo:margin-top="0pt" fo:margin-bottom="0pt"/>'
                   '<style:text-properties style:font-name="F" fo:font-size="%gpt"/>'
                   '</style:style></office:styles>' % self.size)
        out.append("<office:automatic-styles>")
        for stops_bold, name in self.styles.items():
            stops, bold = stops_bold
            tabs = "".join(
                '<style:tab-stop style:position="%.2fpt"%s/>'
                % (pos, "" if kind == "left" else ' style:type="%s"' % (
                    "char" if kind == "char" else kind) + (' style:char="."' if kind == "char"
                                                            else ""))
                for kind, pos in stops)
            out.append('<style:style style:name="%s" style:family="paragraph" '
                       'style:parent-style-name="Standard"><style:paragraph-properties>'
                       '<style:tab-stops>%s</style:tab-stops></style:paragraph-properties>%s'
                       '</style:style>' % (name, tabs, '<style:text-properties '
                                                       'fo:font-weight="bold"/>' if bold else ""))
        seen = set()
        for name, _, line in self.paras:
            if line and name not in seen:
                seen.add(name)
                _, bold, size, align, new_page = line
                out.append('<style:style style:name="%s" style:family="paragraph" '
                           'style:parent-style-name="Standard"><style:paragraph-properties '
                           'fo:text-align="%s"%s/><style:text-properties fo:font-size="%gpt"%s/>'
                           '</style:style>' % (name, align,
                                               ' fo:break-before="page"' if new_page else "",
                                               size, ' fo:font-weight="bold"' if bold else ""))
        out.append('<style:page-layout style:name="pm1"><style:page-layout-properties '
                   'fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" '
                   'fo:margin-bottom="2cm" fo:margin-left="2.5cm" fo:margin-right="2.5cm"/>'
                   '</style:page-layout></office:automatic-styles>')
        out.append('<office:master-styles><style:master-page style:name="Standard" '
                   'style:page-layout-name="pm1"/></office:master-styles>')
        out.append("<office:body><office:text>")
        for name, xml, _ in self.paras:
            out.append('<text:p text:style-name="%s">%s</text:p>' % (name, xml))
        out.append("</office:text></office:body></office:document>\n")
        return "\n".join(out)


def tab_table(rng, doc, make, gap):
    """A table of the kind that tab stops can set (no spans, one line a cell) and that fits."""
    for _ in range(40):
        t = make(rng)
        if any(c.span > 1 or len(c.lines) > 1 or c.indent for r in t.head + t.body for c in r):
            continue
        if tab_stops(t, doc.font, doc.size, gap)[2] > WIDTH * 0.95:
            continue
        while len(t.body) > 4 and (len(t.body) + 4) * doc.size * 1.25 > CAPACITY - doc.used:
            t.body.pop()
        if (len(t.body) + 4) * doc.size * 1.25 <= CAPACITY - doc.used:
            return t
    return None


def prose(doc, words):
    for line in wrap_words(words, WIDTH * 0.85, lambda s: text_width(s, doc.font, doc.size)):
        doc.line(line)


def letter(rng, doc, pages):
    sender = "%s %s" % (rng.choice(TOWNS), rng.choice(["Services", "Trading", "Partners"]))
    for p in range(pages):
        doc.exp.page()
        doc.used = 0.0
        doc.line(sender, bold=True, size=doc.size + 4, new_page=p > 0)
        if p == 0:
            doc.line("%d %s Lane, %s" % (rng.randint(1, 200), rng.choice(TOWNS),
                                         rng.choice(TOWNS)))
            doc.blank()
            doc.line(person(rng))
            doc.line("%s %05d" % (rng.choice(TOWNS), rng.randint(1000, 99999)))
            doc.blank()
            doc.line(date_text(rng, "text"), align="end")
            doc.line("Subject: %s" % rng.choice(["our offer", "your order", "price changes",
                                                 "quarterly statement"]), bold=True)
        doc.blank()
        prose(doc, paragraph_words(rng, rng.randint(2, 4)))
        for kind in rng.sample(["pricelist", "ledger", "people", "measurements", "invoice",
                                "comparison", "budget"], 2):
            gap = doc.size * rng.choice([1.0, 1.5, 2.5, 4.0])
            t = tab_table(rng, doc, tables.KINDS[kind], gap)
            if t is None:
                continue
            doc.blank()
            doc.table(t, gap)
        doc.blank()
        if CAPACITY - doc.used > 60:
            prose(doc, paragraph_words(rng, 1))
    doc.line("Yours sincerely,")
    doc.line(person(rng))


def document(src_dir, name, seed, pages):
    rng = seeded(name, seed)
    doc = Doc(rng, rng.choice(FONTS), rng.choice([10, 11, 12]))
    doc.exp = Expected("writer-letter")
    letter(rng, doc, pages)
    path = os.path.join(src_dir, name + ".fodt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc.xml())
    doc.exp.write(os.path.join(src_dir, name + ".json"))
    return path


def generate(src_dir, seed, only=""):
    paths = []
    for i in range(5):
        name = "writer-letter-%d" % i
        if name.startswith(only):
            paths.append(document(src_dir, name, seed, 1 + i % 2))
    return paths
