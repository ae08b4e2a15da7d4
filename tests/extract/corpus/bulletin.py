"""Statistical bulletins typeset with pdflatex as statistical offices set them: booktabs rules
(\\toprule, \\cmidrule under group headings, \\midrule), a long table over two pages with its
heading repeated (longtable, "continued" lines), group labels set with multirow at the top of
their rows, headings of two lines with the unit under the name (makecell), footnote markers
(superscript 1 2 3, *, \\dag), negative numbers in parentheses, "\\textendash", "n/a" and ".."
for missing values, percentages, and thousands written 1,234.5 or 1~234,5 or 1.234,5.

Every line is known: prose ends where we break it, tables are kept within the text width,
pages end with \\newpage (and the long table with a \\newpage between two of its rows) well
before they are full.
"""
import os
import subprocess

from common import REGIONS, SECTORS, TOWNS, Expected, paragraph_words, seeded, text_width, \
    wrap_words

FONTS = [("", "Latin Modern Roman"), ("times", "Liberation Serif"), ("helvet", "Liberation Sans"),
         ("charter", "DejaVu Serif"), ("palatino", "DejaVu Serif")]
WIDTH = 16.0 * 72 / 2.54

_TEX = {"&": r"\&", "%": r"\%", "$": r"\$", "#": r"\#", "_": r"\_"}


def esc(s):
    return "".join(_TEX.get(ch, ch) for ch in s)


class Style:
    """How numbers are written: thousands and decimal marks, negatives, the missing mark."""

    def __init__(self, rng):
        self.thousands, self.point = rng.choice([(",", "."), ("~", ","), (".", ","),
                                                 ("", ".")])
        self.paren = rng.random() < 0.6
        self.missing = rng.choice([("\\textendash", "\u2013"), ("n/a", "n/a"), ("..", ".."),
                                   ("\\textemdash", "\u2014")])

    def num(self, v, places):
        """(tex, text) of a number."""
        neg = v < 0
        whole, _, frac = ("%.*f" % (places, abs(v))).partition(".")
        groups = []
        while len(whole) > 3:
            groups.insert(0, whole[-3:])
            whole = whole[:-3]
        groups.insert(0, whole)
        tex = self.thousands.join(groups) + (self.point + frac if places else "")
        text = tex.replace("~", " ")
        if neg:
            if self.paren:
                tex, text = "(" + tex + ")", "(" + text + ")"
            else:
                tex, text = "$-$" + tex, "\u2212" + text
        return tex, text


MARKS = [("\\textsuperscript{1}", "\u00b9"), ("\\textsuperscript{2}", "\u00b2"),
         ("\\textsuperscript{3}", "\u00b3"), ("*", "*"), ("\\dag", "\u2020")]


class Doc:
    def __init__(self, rng, pkg, font, size):
        self.rng, self.font, self.size = rng, font, size
        self.body, self.exp, self.used = [], None, 0.0
        pre = [r"\documentclass[%dpt]{article}" % size,
               r"\usepackage[a4paper,textwidth=16cm,top=2.5cm,bottom=2.5cm]{geometry}",
               r"\usepackage[T1]{fontenc}", r"\usepackage{textcomp}",
               r"\usepackage{booktabs}", r"\usepackage{longtable}", r"\usepackage{multirow}",
               r"\usepackage{makecell}", r"\setlength{\parindent}{0pt}",
               r"\pagestyle{empty}"]
        if pkg == "helvet":
            pre += [r"\usepackage{helvet}", r"\renewcommand{\familydefault}{\sfdefault}"]
        elif pkg:
            pre.append(r"\usepackage{%s}" % pkg)
        self.pre = pre + [r"\begin{document}"]

    def page(self):
        if self.exp.pages and self.exp.pages[-1]:
            self.body.append(r"\newpage")
        self.exp.page()
        self.used = 0.0

    def line(self, text, tex=None, style=""):
        self.body.append("{%s %s}\\par" % (style, tex or esc(text)))
        self.exp.line(text)
        self.used += self.size * 1.6

    def prose(self, n):
        lines = wrap_words(paragraph_words(self.rng, n), WIDTH * 0.88,
                           lambda s: text_width(s, self.font, self.size))
        self.body.append("\\\\\n".join(esc(l) for l in lines) + "\\par\\medskip")
        for l in lines:
            self.exp.line(l)
        self.used += self.size * 1.25 * len(lines) + self.size


def cell(c):
    """(tex, text) of a cell given as text or as (tex, text)."""
    return (esc(c), c) if isinstance(c, str) else c


def header_cells(head, valign):
    """Heading cells: "Name (unit)" becomes two lines in a makecell, set at the top, middle or
    bottom of the heading row (valign "t", "c" or "b")."""
    out = []
    for h in head:
        if isinstance(h, tuple) and len(h) == 2 and isinstance(h[1], int):
            out.append(h)
            continue
        if "\n" in h:
            a, b = h.split("\n")
            out.append((r"\makecell[%s%s]{%s\\%s}" % ("l" if not out else "r", valign, esc(a),
                                                          esc(b)), h))
        else:
            out.append((esc(h), h))
    return out


def regional(rng, st, doc):
    """Rows of regions grouped under a multirow label, groups of columns under cmidrules."""
    years = sorted(rng.sample(range(2012, 2025), 2))
    measure = rng.choice([("Income", "EUR m"), ("Output", "t"), ("Visitors", "thousand"),
                          ("Energy use", "GWh")])
    mark = rng.choice(MARKS)
    cols = ["Group", "Region"] + ["%s\n(%s)" % (measure[0], measure[1]), "Change\n(%)"] * 2
    head_top = ["", "", ("%d" % years[0], 2), ("%d%s" % (years[1], mark[1]), 2)]
    tex_top = ["", "", r"\multicolumn{2}{c}{%d}" % years[0],
               r"\multicolumn{2}{c}{%d%s}" % (years[1], mark[0])]
    body = []
    for g in rng.sample(["Urban", "Rural", "Coastal", "Mountain", "Border"], rng.randint(2, 3)):
        regs = rng.sample(REGIONS, 3)
        for i, r in enumerate(regs):
            row = [(r"\multirow[t]{3}{*}{%s}" % g, g) if i == 0 else ("", "")]
            row.append(cell(r + ("*" if rng.random() < 0.15 else "")))
            for _ in years:
                if rng.random() < 0.1:
                    row += [st.missing, st.missing]
                    continue
                row.append(st.num(rng.uniform(200, 950000), 1))
                row.append(st.num(rng.uniform(-25, 40), 1))
            body.append(row)
    title = "Table %d.%d %s by region, %d and %d" % (rng.randint(1, 5), rng.randint(1, 9),
                                                  measure[0], years[0], years[1])
    notes = ["%s Provisional figures." % mark[1], "* Boundaries changed during the period.",
             "Source: invented data of the statistical office."]
    return title, "llrrrr", [tex_top, header_cells(cols, rng.choice("tcb"))], [head_top, cols], body, notes, \
        [r"\cmidrule(lr){3-4}\cmidrule(lr){5-6}"]


def sectors(rng, st, doc):
    """A plain booktabs table: a text column, count columns, shares."""
    year = rng.randint(2015, 2025)
    head = ["Industry", "Firms", "Employees\n(thousand)", "Share\n(%)", "Change\non %d" % (year - 1)]
    body = []
    for s in rng.sample(SECTORS, rng.randint(8, 13)):
        m = rng.choice(MARKS) if rng.random() < 0.15 else ("", "")
        share = st.num(rng.uniform(0.1, 30), 1)
        row = [(esc(s) + m[0], s + m[1]), st.num(rng.randint(10, 90000), 0),
               st.num(rng.uniform(0.5, 900), 1), (share[0] + "\\%", share[1] + "%")]
        row.append(st.num(rng.uniform(-12, 15), 1) if rng.random() > 0.1 else st.missing)
        body.append(row)
    total = [("\\textbf{Total}", "Total")] + [("", "")] * 4
    total[1] = st.num(rng.randint(100000, 900000), 0)
    total[3] = ("100\\%", "100%")
    body.append(total)
    title = "Table %d.%d Enterprises by industry, %d" % (rng.randint(1, 5), rng.randint(1, 9),
                                                      year)
    return title, "lrrrr", [header_cells(head, rng.choice("tcb"))], [head], body, \
        ["Change in per cent on the year before; %s not available." % st.missing[1]], []


def long_table(rng, st, doc):
    """Towns over two pages: longtable with its heading repeated and "continued" lines."""
    year = rng.randint(2015, 2025)
    head = ["Municipality", "Population", "Households", "Area (km\u00b2)", "Density"]
    towns = [t + s for t in TOWNS for s in ["", " North", " South"]]
    rows = []
    for t in rng.sample(towns, rng.randint(52, 64)):
        pop = rng.randint(300, 400000)
        area = rng.uniform(3, 900)
        rows.append([cell(t), st.num(pop, 0), st.num(pop / rng.uniform(1.8, 2.6), 0),
                     st.num(area, 1), st.num(pop / area, 1)])
    return year, head, rows


def table_tex(doc, spec, tex_heads, heads, body, rules, texts):
    lines = [r"\begin{tabular}{@{}%s@{}}" % spec, r"\toprule"]
    for i, (th, h) in enumerate(zip(tex_heads, heads)):
        lines.append(" & ".join(c if isinstance(c, str) else c[0] for c in th) + r" \\")
        if i < len(rules):
            lines.append(rules[i])
        texts.append([(c, 1) if isinstance(c, str) else c for c in h])
    lines.append(r"\midrule")
    for r in body:
        if r[0][1] == "Total":
            lines.append(r"\midrule")
        lines.append(" & ".join(c[0] for c in r) + r" \\")
        texts.append([(c[1], 1) for c in r])
    lines += [r"\bottomrule", r"\end{tabular}"]
    return "\n".join(lines)


def bulletin(rng, doc):
    st = Style(rng)
    doc.page()
    doc.line("Statistical Bulletin %d/%d" % (rng.randint(2019, 2025), rng.randint(1, 12)),
             style=r"\Large\bfseries")
    doc.line("Office for Invented Statistics, %s" % rng.choice(TOWNS), style=r"\small")
    doc.body.append(r"\medskip")
    doc.prose(rng.randint(2, 3))
    for make in rng.sample([regional, sectors], 2):
        title, spec, tex_heads, heads, body, notes, rules = make(rng, st, doc)
        doc.line(title, style=r"\bfseries")
        texts = []
        doc.body.append(table_tex(doc, spec, tex_heads, heads, body, rules, texts) + r"\par")
        doc.exp.rows(texts)
        doc.body.append(r"\smallskip")
        for n in notes:
            doc.line(n, tex=esc(n).replace("\u00b9", r"\textsuperscript{1}")
                     .replace("\u00b2", r"\textsuperscript{2}")
                     .replace("\u00b3", r"\textsuperscript{3}").replace("\u2020", r"\dag{}")
                     .replace("\u2013", r"\textendash{}").replace("\u2014", r"\textemdash{}"),
                     style=r"\footnotesize")
        doc.body.append(r"\bigskip")
    # The long table: two pages, its heading repeated, each page ending in a note.
    year, head, rows = long_table(rng, st, doc)
    doc.page()
    title = "Table A.%d Population and area by municipality, %d" % (rng.randint(1, 9), year)
    doc.line(title, style=r"\bfseries")
    spec = "@{}l" + "r" * (len(head) - 1) + "@{}"
    heads = " & ".join(esc(h).replace("\u00b2", r"\textsuperscript{2}") for h in head) + r" \\"
    cont = "Table A (continued)"
    foot = "Continued on the next page"
    first = rng.randint(30, 36)
    lines = [r"\begin{longtable}{%s}" % spec, r"\toprule", heads, r"\midrule", r"\endfirsthead",
             r"\multicolumn{%d}{@{}l}{\itshape %s}\\" % (len(head), cont), r"\toprule", heads,
             r"\midrule", r"\endhead", r"\midrule",
             r"\multicolumn{%d}{r@{}}{\itshape %s}\\" % (len(head), foot), r"\endfoot",
             r"\bottomrule", r"\endlastfoot"]
    doc.exp.row([(h, 1) for h in head])
    for i, r in enumerate(rows):
        if i == first:
            lines.append(r"\newpage")
            doc.exp.line(foot)
            doc.exp.page()
            doc.exp.line(cont)
            doc.exp.row([(h, 1) for h in head])
        lines.append(" & ".join(c[0] for c in r) + r" \\")
        doc.exp.row([(c[1], 1) for c in r])
    lines.append(r"\end{longtable}")
    doc.body.append("\n".join(lines))
    doc.line("Density: inhabitants per km\u00b2.", tex=r"Density: inhabitants per km\textsuperscript{2}.",
             style=r"\footnotesize")


def document(src_dir, out, name, seed):
    rng = seeded(name, seed)
    pkg, font = rng.choice(FONTS)
    doc = Doc(rng, pkg, font, rng.choice([10, 11]))
    doc.exp = Expected(name.rsplit("-", 1)[0])
    bulletin(rng, doc)
    tex = os.path.join(src_dir, name + ".tex")
    with open(tex, "w", encoding="utf-8") as f:
        f.write("\n".join(doc.pre + doc.body + [r"\end{document}", ""]))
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
    doc.exp.write(os.path.join(out, name + ".json"))
    return os.path.join(out, name + ".pdf")


def jobs(seed, only=""):
    return [("bulletin-%d" % i, seed) for i in range(6)
            if ("bulletin-%d" % i).startswith(only)]
