"""Articles typeset with pdflatex: tabular tables between sections, prose and verbatim code.

LaTeX sets tables its own way: column separations from \\tabcolsep, \\multicolumn headings
with \\cline under them, numbers aligned on the decimal point (dcolumn), cells of several lines
as small nested tabulars (set at the top, middle or bottom of their row), rows shaded with
colortbl, and fonts of its own (Computer Modern, Times, Palatino, Bookman, New Century
Schoolbook, Charter), with ligatures. Prose lines end where we break them (\\\\), pages with
\\newpage well before they are full; the page number in the footer is a line of its own.
"""
import os
import subprocess

import tables
from common import Expected, paragraph_words, seeded, text_width, wrap_words

# package, and an installed font whose widths are close enough for estimates
FONTS = [("", "Latin Modern Roman"), ("times", "Liberation Serif"),
         ("palatino", "DejaVu Serif"), ("bookman", "DejaVu Serif"),
         ("newcent", "DejaVu Serif"), ("charter", "DejaVu Serif"),
         ("helvet", "Liberation Sans")]
WIDTH = 15.0 * 72 / 2.54  # \textwidth
CAPACITY = 600.0           # points of height a page's content stays within

_TEX = {"\\": r"\textbackslash{}", "&": r"\&", "%": r"\%", "$": r"\$", "#": r"\#",
        "_": r"\_", "{": r"\{", "}": r"\}", "~": r"\textasciitilde{}",
        "^": r"\textasciicircum{}", "<": r"\textless{}", ">": r"\textgreater{}",
        '"': "''"}


def esc(s):
    out = "".join(_TEX.get(ch, ch) for ch in s)
    return out.replace("--", "-{}-")   # no en dash where the text has two hyphens


class Doc:
    def __init__(self, rng, fontpkg, font, size):
        self.rng, self.font, self.size = rng, font, size
        self.exp = None
        self.body = []
        self.used = 0.0
        self.numbered = rng.random() < 0.7
        pre = [r"\documentclass[%dpt]{article}" % size,
               r"\usepackage[a4paper,textwidth=15cm,top=2.5cm,bottom=3cm]{geometry}",
               r"\usepackage{dcolumn}", r"\usepackage{colortbl}", r"\usepackage{array}"]
        if fontpkg == "helvet":
            pre += [r"\usepackage{helvet}", r"\renewcommand{\familydefault}{\sfdefault}"]
        elif fontpkg:
            pre.append(r"\usepackage{%s}" % fontpkg)
        pre += [r"\pagestyle{%s}" % ("plain" if self.numbered else "empty"),
                r"\setlength{\parindent}{0pt}", r"\newcolumntype{d}{D{.}{.}{-1}}",
                r"\begin{document}"]
        self.pre = pre

    def start(self, exp):
        self.exp = exp
        exp.page()

    def page(self):
        self.end_page()
        self.body.append(r"\newpage")
        self.exp.page()
        self.used = 0.0

    def end_page(self):
        if self.numbered:
            self.exp.line(str(len(self.exp.pages)))

    def room(self):
        return CAPACITY - self.used

    def section(self, text):
        self.body.append(r"\section*{%s}" % esc(text))
        self.exp.line(text)
        self.used += self.size * 3.5

    def prose(self, words):
        lines = wrap_words(words, WIDTH * 0.88, lambda s: text_width(s, self.font, self.size))
        self.body.append("\\\\\n".join(esc(l) for l in lines) + "\n")
        for l in lines:
            self.exp.line(l)
        self.used += self.size * 1.25 * len(lines) + self.size

    def code(self, lines):
        self.body.append("\\begin{verbatim}\n%s\n\\end{verbatim}" % "\n".join(lines))
        for l in lines:
            self.exp.line(" ".join(l.split()))
        self.used += self.size * 1.25 * (len(lines) + 2)

    def cell(self, c, head, valign):
        if not c.lines:
            return ""
        if len(c.lines) == 1:
            text = esc(c.lines[0])
        else:
            text = r"\begin{tabular}[%s]{@{}l@{}}%s\end{tabular}" % (
                valign, r"\\".join(esc(l) for l in c.lines))
        if head or c.bold:
            text = r"\textbf{%s}" % text
        if c.indent:
            text = r"\hspace*{%gem}" % (1.2 * c.indent) + text
        return text

    def table(self, t, sep, rules, valign, shade):
        colspec = {"l": "l", "r": "r", "c": "c", "d": "d"}
        spec = "".join(colspec[a] for a in t.aligns)
        if rules == "grid":
            spec = "|" + "|".join(spec) + "|"
        if t.title:
            self.body.append(r"\begin{center}\textbf{%s}\end{center}" % esc(t.title)
                             if self.rng.random() < 0.5 else
                             r"\noindent\textbf{%s}\par\smallskip" % esc(t.title))
            self.exp.line(t.title)
        lines = [r"{\setlength{\tabcolsep}{%gpt}" % sep, r"\begin{tabular}{%s}" % spec]
        if rules != "none":
            lines.append(r"\hline")
        rows = t.head + t.body
        for ri, row in enumerate(rows):
            head = ri < len(t.head)
            cells, col = [], 0
            for c in row:
                text = self.cell(c, head, valign)
                a = t.aligns[col]
                if c.span > 1 or (a == "d" and (head or not c.lines)):
                    # A spanning cell, or a heading over numbers in a plain column.
                    k = "c" if c.span > 1 else ("r" if a == "d" else a)
                    bar = "|" if rules == "grid" else ""
                    text = r"\multicolumn{%d}{%s%s%s}{%s}" % (c.span, bar if col == 0 else "",
                                                            k, bar, text)
                elif a == "d":
                    text = text.replace(",", "{,}")   # a comma, not math punctuation
                cells.append(text)
                col += c.span
            prefix = r"\rowcolor[gray]{0.9}" if shade and not head and ri % 2 else ""
            lines.append(prefix + " & ".join(cells) + r" \\")
            if head:
                col, clines = 0, []
                for c in row:
                    if c.span > 1:
                        clines.append(r"\cline{%d-%d}" % (col + 1, col + c.span))
                    col += c.span
                if ri == len(t.head) - 1 and rules != "none":
                    lines.append(r"\hline")
                elif clines:
                    lines.append("".join(clines))
            elif rules == "grid":
                lines.append(r"\hline")
            self.exp.row([(c.text, c.span) for c in row])
        if rules not in ("none", "grid"):
            lines.append(r"\hline")
        lines += [r"\end{tabular}}", ""]
        self.body.append("\n".join(lines))
        for n in t.notes:
            self.body.append(r"\par\smallskip{\small %s}\par" % esc(n))
            self.exp.line(n)
        self.used += table_height(t, self.size)

    def source(self):
        self.end_page()
        return "\n".join(self.pre + self.body + [r"\end{document}", ""])


def table_height(t, size):
    return sum(max(len(c.lines) for c in r) * size * 1.25 + 2 for r in t.head + t.body) + \
        (size * 3 if t.title else 0) + len(t.notes) * size * 2 + size * 2


def table_width(t, font, size, sep):
    return t.text_width(font, size) * 1.1 + t.ncols * 2 * sep


def fit(doc, make, sep):
    for _ in range(30):
        t = make(doc.rng)
        if table_width(t, doc.font, doc.size, sep) > WIDTH:
            continue
        while table_height(t, doc.size) > doc.room() and len(t.body) > 4:
            t.body.pop()
        if table_height(t, doc.size) <= doc.room():
            return t
    return None


def article(rng, doc, kinds, pages):
    for p in range(pages):
        if p:
            doc.page()
        doc.section("%d. %s" % (p + 1, rng.choice(["Introduction", "Results", "Discussion",
                                                    "Data", "Costs", "Appendix"])))
        doc.prose(paragraph_words(rng, rng.randint(2, 4)))
        for kind in rng.sample(kinds, 2):
            sep = rng.choice([2, 3, 4, 6, 6, 8])
            t = fit(doc, tables.KINDS[kind], sep)
            if t is None:
                continue
            doc.table(t, sep, rng.choice(["none", "booktabs", "booktabs", "grid"]),
                      rng.choice("tcb"), rng.random() < 0.25)
            if doc.room() > 80:
                doc.prose(paragraph_words(rng, 1))
        if doc.room() > 90 and rng.random() < 0.5:
            doc.code(rng.choice([["x <- read.csv(\"data.csv\")", "summary(x$amount)"],
                                 ["\\begin{tabular}{lr}", "a & 1 \\\\", "\\end{tabular}"],
                                 ["make report YEAR=2024", "cp out/*.pdf /srv/reports/"]]))


DOCS = [("latex-article", ["measurements", "statistics", "emissions", "budget", "people",
                           "comparison", "ledger", "options", "population"], 6, 2),
        ("latex-dense", ["statistics", "timeseries", "measurements", "sparse", "population"],
         3, 2)]


def document(src_dir, out, name, seed, kinds, pages):
    rng = seeded(name, seed)
    fontpkg, font = rng.choice(FONTS)
    size = rng.choice([10, 11, 12]) if "dense" not in name else 10
    doc = Doc(rng, fontpkg, font, size)
    exp = Expected(name.rsplit("-", 1)[0])
    doc.start(exp)
    article(rng, doc, kinds, pages)
    tex = os.path.join(src_dir, name + ".tex")
    with open(tex, "w", encoding="utf-8") as f:
        f.write(doc.source())
    work = os.path.join(src_dir, name + ".latex")
    os.makedirs(work, exist_ok=True)
    p = subprocess.run(["pdflatex", "-interaction=batchmode", "-halt-on-error",
                        "-output-directory", work, tex], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    pdf = os.path.join(work, name + ".pdf")
    if p.returncode != 0 or not os.path.exists(pdf):
        log = os.path.join(work, name + ".log")
        text = open(log, encoding="utf-8", errors="replace").read()[-3000:] \
            if os.path.exists(log) else p.stdout.decode("utf-8", "replace")[-3000:]
        raise RuntimeError("pdflatex %s failed:\n%s" % (name, text))
    os.replace(pdf, os.path.join(out, name + ".pdf"))
    exp.write(os.path.join(out, name + ".json"))
    return os.path.join(out, name + ".pdf")


def jobs(seed, only=""):
    out = []
    for prefix, kinds, count, pages in DOCS:
        for i in range(count):
            name = "%s-%d" % (prefix, i)
            if name.startswith(only):
                out.append((name, seed, kinds, pages))
    return out
