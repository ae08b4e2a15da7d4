"""Documents typeset with groff: tables by tbl inside -ms documents with headings, prose and
code listings, as manuals and technical reports are set.

tbl gives what word processors do not: columns aligned on the decimal point ("n"), spans
("s"), text blocks of several lines (T{ T}), boxes, rules and narrow column separations. Prose
is set without filling, with our own line breaks, so that every line is known; pages are broken
by hand (.bp) well before they are full.
"""
import os
import subprocess

import tables
from common import Expected, paragraph_words, seeded, text_width, wrap_words, sentence

# groff families and the installed fonts with the same metrics, for width estimates
FAMILIES = {"T": "Liberation Serif", "H": "Liberation Sans", "P": "DejaVu Serif",
            "N": "DejaVu Serif", "HN": "Liberation Sans Narrow"}
LL = 6.0 * 72  # line length


def esc(s):
    """Text as groff reads it literally: backslashes escaped, no request at a line start, a
    leading minus as the minus sign."""
    s = s.replace("\\", "\\e")
    if s.startswith("-") and s[1:2].isdigit():
        s = "\\-" + s[1:]
    return "\\&" + s


class Doc:
    def __init__(self, rng, fam, size):
        self.rng, self.fam, self.size = rng, fam, size
        self.vs = size + 2
        self.font = FAMILIES.get(fam, "DejaVu Serif")
        self.src = []
        self.exp = None
        self.used = 0.0
        self.footer = rng.random() < 0.6

    @property
    def capacity(self):
        return 600.0 / self.vs  # lines a page holds, well short of the page's 9 inches

    def start(self, exp):
        self.exp = exp
        self.src += [".nr PS %g" % self.size, ".nr VS %g" % self.vs, ".fam %s" % self.fam,
                     ".ds CH", ".ds CF" + (" Page \\\\n%" if self.footer else ""), ".nh", ".LP"]
        self.page(first=True)

    def page(self, first=False):
        if not first:
            self.end_page()
            self.src.append(".bp")
        self.exp.page()
        self.used = 0.0

    def end_page(self):
        if self.footer:
            self.exp.line("Page %d" % len(self.exp.pages))

    def room(self):
        return self.capacity - self.used

    def title(self, text):
        self.src += [".TL", esc(text)]
        self.exp.line(text)
        self.used += 3

    def heading(self, text):
        self.src += [".SH", esc(text)]
        self.exp.line(text)
        self.used += 2

    def prose(self, words):
        lines = wrap_words(words, LL * 0.92, lambda s: text_width(s, self.font, self.size))
        self.src.append(".LP")
        for i, line in enumerate(lines):
            self.src.append(esc(line))
            if i < len(lines) - 1:
                self.src.append(".br")
            self.exp.line(line)
        self.used += len(lines) + 1

    def code(self, lines):
        self.src += [".DS L", ".ft CR"]
        for line in lines:
            self.src.append(esc(line))
            self.exp.line(" ".join(line.split()))
        self.src += [".ft", ".DE"]
        self.used += len(lines) + 2

    def table(self, t, box, sep, head_font="B", numeric=True):
        """tbl source of t; sep is the column separation in ens (tbl's default is 3)."""
        rows = t.head + t.body
        self.src.append(".KS")
        if t.title:
            self.src += [".LP", ".ce", "\\fB%s\\fP" % esc(t.title)]
            self.exp.line(t.title)
        opts = [o for o in (box, "center" if self.rng.random() < 0.4 else "") if o]
        self.src += [".TS", " ".join(opts + ["tab(@);"])]
        widths = {}
        for ri, row in enumerate(rows):
            col = 0
            for c in row:
                if len(c.lines) > 1 and c.span == 1:
                    w = max(text_width(l, self.font, self.size, ri < len(t.head))
                            for l in c.lines)
                    widths[col] = max(widths.get(col, 0), w)
                col += c.span
        formats = []
        for ri, row in enumerate(rows):
            head = ri < len(t.head)
            keys, col = [], 0
            for c in row:
                a = t.aligns[col]
                if head:
                    k = "c" if c.span > 1 or a == "c" else ("r" if a in "rd" else "l")
                    k += head_font
                else:
                    k = {"l": "l", "r": "n" if numeric else "r", "c": "c", "d": "n"}[a]
                    if c.bold:
                        k += "B"
                if col in widths:
                    k += "w(%dp)" % int(widths[col] * 1.15 + 8)
                if col < t.ncols - 1 and c.span == 1:
                    k += str(sep)
                keys.append(k)
                for s in range(1, c.span):
                    keys.append("s" + (str(sep) if col + s < t.ncols - 1 else ""))
                col += c.span
            formats.append(" ".join(keys))
        self.src.append(",\n".join(formats) + ".")
        for ri, row in enumerate(rows):
            entries = []
            for c in row:
                if len(c.lines) > 1:
                    entries.append("T{\n" + "\n.br\n".join(esc(l) for l in c.lines) + "\nT}")
                else:
                    entries.append(("\\h'%gm'" % (1.2 * c.indent) if c.indent else "")
                                   + (esc(c.text) if c.text else ""))
            self.src.append("@".join(entries))
            if ri == len(t.head) - 1 and box != "allbox":
                self.src.append("_")
            self.exp.row([(c.text, c.span) for c in row])
        self.src += [".TE", ".KE"]
        for n in t.notes:
            self.src += [".LP", esc(n)]
            self.exp.line(n)
        per_row = 1.35 if box == "allbox" else 1.0
        self.used += (3 if t.title else 1) + len(t.notes) * 1.5 + sum(
            max(len(c.lines) for c in r) * per_row for r in rows) + 1

    def table_width(self, t, sep):
        return t.text_width(self.font, self.size) * 1.05 + (t.ncols - 1) * sep * self.size / 2 \
            + 2 * self.size

    def table_lines(self, t, box):
        per_row = 1.35 if box == "allbox" else 1.0
        return (3 if t.title else 1) + len(t.notes) * 1.5 + per_row * sum(
            max(len(c.lines) for c in r) for r in t.head + t.body) + 1

    def fit(self, make, box, sep):
        for _ in range(30):
            t = make(self.rng)
            if self.table_width(t, sep) > LL:
                continue
            while self.table_lines(t, box) > self.room() and len(t.body) > 4:
                t.body.pop()
            if self.table_lines(t, box) <= self.room():
                return t
        return None


def report(rng, doc, pages):
    doc.title("%s %s" % (rng.choice(["Annual", "Quarterly", "Technical", "Field"]),
                         rng.choice(["report", "review", "summary", "notes"])))
    kinds = ["ledger", "budget", "people", "measurements", "comparison", "emissions",
             "statistics", "pricelist", "sparse", "invoice", "population"]
    for p in range(pages):
        if p:
            doc.page()
        doc.heading("%d %s" % (p + 1, rng.choice(["Summary", "Results", "Costs", "Method",
                                                  "Staff", "Stock"])))
        doc.prose(paragraph_words(rng, rng.randint(2, 4)))
        for kind in rng.sample(kinds, 2):
            box = rng.choice(["", "box", "allbox", "doublebox"])
            sep = rng.choice([1, 2, 3, 3, 4])
            t = doc.fit(tables.KINDS[kind], box, sep)
            if t is None:
                continue
            doc.table(t, box, sep, head_font=rng.choice(["B", "B", "I", ""]),
                      numeric=rng.random() < 0.7)
            if doc.room() > 6:
                doc.prose(paragraph_words(rng, 1))


def manual(rng, doc, pages):
    doc.title("%s(%d)" % (rng.choice(["tally", "ledgerd", "stockctl", "reportgen"]),
                          rng.choice([1, 5, 8])))
    for p in range(pages):
        if p:
            doc.page()
        doc.heading(rng.choice(["DESCRIPTION", "OPTIONS", "EXAMPLES", "FILES"]))
        doc.prose(paragraph_words(rng, 2))
        doc.code([l for l in rng.choice([
            ["$ stockctl --max-rows 100 input.csv", "$ stockctl --log-level 2 --cache /tmp/c"],
            ["# sample configuration", "limit = 64", "path = /var/lib/stock", "mode = batch"],
            ["for f in *.csv; do", "    stockctl \"$f\" > \"${f%.csv}.out\"", "done"]])])
        t = doc.fit(tables.options, rng.choice(["", "box", "allbox"]), rng.choice([2, 3]))
        if t:
            doc.table(t, "allbox" if rng.random() < 0.5 else "", 3)
        if doc.room() > 5:
            doc.prose(sentence(rng).split() + sentence(rng).split())


def dense(rng, doc, pages):
    for p in range(pages):
        if p:
            doc.page()
        for make in rng.sample([tables.statistics, tables.timeseries, tables.measurements,
                                tables.population], 2):
            box = rng.choice(["", "box"])
            t = doc.fit(make, box, rng.choice([1, 1, 2]))
            if t:
                doc.table(t, box, 1, head_font=rng.choice(["B", ""]))


KINDS = {"report": report, "manual": manual, "dense": dense}


def document(src_dir, out, name, seed, kind, pages):
    rng = seeded(name, seed)
    fam = rng.choice(list(FAMILIES))
    size = {"dense": rng.choice([7, 8]), "manual": rng.choice([10, 11])}.get(
        kind, rng.choice([9, 10, 11]))
    doc = Doc(rng, fam, size)
    exp = Expected("roff-" + kind)
    doc.start(exp)
    KINDS[kind](rng, doc, pages)
    doc.end_page()
    src = os.path.join(src_dir, name + ".ms")
    with open(src, "w", encoding="utf-8") as f:
        f.write("\n".join(doc.src) + "\n")
    pdf = os.path.join(out, name + ".pdf")
    with open(pdf, "wb") as f:
        p = subprocess.run(["groff", "-t", "-ms", "-Tpdf", "-P-pa4", "-dpaper=a4", src],
                           stdout=f, stderr=subprocess.PIPE)
    if p.returncode != 0 or p.stderr.strip():
        raise RuntimeError("groff %s: %s" % (name, p.stderr.decode("utf-8", "replace")[:2000]))
    exp.write(os.path.join(out, name + ".json"))
    return pdf


DOCS = [("report", 4, 2), ("manual", 3, 2), ("dense", 3, 2)]


def jobs(seed, only=""):
    """The documents to make, as argument tuples for document()."""
    out = []
    for kind, count, pages in DOCS:
        for i in range(count):
            name = "roff-%s-%d" % (kind, i)
            if name.startswith(only):
                out.append((name, seed, kind, pages))
    return out
