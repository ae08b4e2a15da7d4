"""Manual pages set as `man -Tpdf` sets them: groff -man -t -Tpdf. A page header (name and
section left and right, the manual's title in the middle) and footer (source, date, page
number), sections NAME, SYNOPSIS, DESCRIPTION, OPTIONS as tagged paragraphs (.TP), tbl tables
of exit codes, environment variables and files whose description column is a text block of
several lines, and examples in a fixed-width font.

Option lists come two ways: with an indent wider than every tag, the tag and the first line of
its description share a baseline (a row of two cells, the description one cell of several
lines); with tags longer than the indent, each tag stands on a line of its own above its
description. Descriptions are justified as man pages are: our own line breaks, each line but
the last spread to the full width (\\p), so word gaps vary from line to line.
"""
import os
import subprocess

from common import NOUNS, Expected, paragraph_words, seeded, sentence, text_width, wrap_words

FONT = "Liberation Serif"   # the metrics of groff's Times
PT = 10.0
LL = 6.0 * 72
EN = PT / 2
IN = 7 * EN                  # the body text's indent from the margin


def esc(s):
    s = s.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + s


def width(s, bold=False):
    """Width as groff sets it: "-" is the minus sign (\\-), as options are written."""
    return text_width(s.replace("-", "\u2212"), FONT, PT, bold)


def wrap(words, w):
    return wrap_words(words, w * 0.9, width)


def words_lines(rng, w, n):
    return wrap(paragraph_words(rng, n), w)


class Man:
    def __init__(self, rng, name, section):
        self.rng, self.name, self.section = rng, name, section
        self.src = []
        self.exp = Expected("man")
        self.used = 0
        self.version = "%s %d.%d" % (name, rng.randint(0, 4), rng.randint(0, 20))
        self.date = "%d-%02d-%02d" % (rng.randint(2019, 2025), rng.randint(1, 12),
                                      rng.randint(1, 28))
        self.title = rng.choice(["User Commands", "System Administration", "File Formats"])
        self.src += ['.TH %s %d "%s" "%s" "%s"' % (name.upper(), section, self.date,
                                                   self.version, self.title), ".nh"]
        self.start_page()

    def start_page(self):
        if self.exp.pages:
            self.end_page()
            # .SH leaves no-space mode on, which would swallow the page break.
            self.src += [".rs", ".bp"]
        self.exp.page()
        h = "%s(%d)" % (self.name.upper(), self.section)
        self.exp.row([h, self.title, h])
        self.used = 0

    def end_page(self):
        self.exp.row([self.version, self.date, str(len(self.exp.pages))])

    def need(self, lines):
        if self.used + lines > 50:
            self.start_page()
        self.used += lines

    def heading(self, text, then=2):
        """A section heading, kept on one page with the first `then` lines after it."""
        self.need(2 + then)
        self.used -= then
        self.src += [".SH %s" % text]
        self.exp.line(text)

    def para(self, lines):
        """A justified paragraph of the body."""
        self.need(len(lines) + 1)
        self.src.append(".PP")
        for i, l in enumerate(lines):
            self.src.append(esc(l) + ("\\p" if i < len(lines) - 1 else ""))
            self.exp.line(l)

    def options(self, items, wide):
        """items: (tag, description lines). wide: the indent clears every tag."""
        tagw = max(width(t, True) for t, _ in items)
        indent = int(tagw / EN) + 3 if wide else self.rng.choice([7, 8, 10])
        for tag, desc in items:
            self.need(len(desc) + (1 if wide else 2))
            self.src += [".TP %d" % indent if tag == items[0][0] else ".TP", ".B %s" % esc(tag)]
            for i, l in enumerate(desc):
                self.src.append(esc(l) + ("\\p" if i < len(desc) - 1 else ""))
            if wide:
                self.exp.row([tag, "\n".join(desc)])
            else:
                self.exp.line(tag)
                for l in desc:
                    self.exp.line(l)
        return indent

    def table(self, head, rows, text_col):
        """A tbl table; the column text_col holds text blocks (lists of lines)."""
        need = sum(max(1, len(r[text_col])) for r in rows) + 3
        self.need(need)
        block = max(width(l) for r in rows for l in r[text_col]) * 1.12 + 10
        fmt = []
        for k in range(len(head)):
            f = "l"
            if k == text_col:
                f = "lw(%dp)" % block
            fmt.append(f)
        gap = self.rng.choice([2, 3, 4])
        self.src += [".TS", "tab(@);", ("%d " % gap).join(["lB"] * len(head)) + ",",
                     ("%d " % gap).join(fmt) + "."]
        self.src.append("@".join(esc(h) for h in head))
        self.exp.row(head)
        for r in rows:
            cells = []
            for k, c in enumerate(r):
                if k == text_col:
                    cells.append("T{\n" + "\n.br\n".join(esc(l) for l in c) + "\nT}")
                else:
                    cells.append(esc(c))
            self.src.append("@".join(cells))
            self.exp.row([c if k != text_col else "\n".join(c) for k, c in enumerate(r)])
        self.src.append(".TE")

    def code(self, lines):
        self.need(len(lines) + 1)
        self.src += [".PP", ".nf", ".ft CR"] + [esc(l) for l in lines] + [".ft", ".fi"]
        for l in lines:
            self.exp.line(" ".join(l.split()))


def option_items(rng, w, long_tags):
    items = []
    for noun in rng.sample(NOUNS, rng.randint(5, 9)):
        short = "-" + noun[0]
        name = "--%s-%s" % (rng.choice(["max", "no", "with", "keep", "output", "dry"]), noun)
        if long_tags:
            tag = "%s, %s=%s" % (short, name, rng.choice(["FILE", "N", "DIR", "WHEN", "SIZE"]))
        else:
            tag = rng.choice([short, name])
        desc = wrap((sentence(rng) + " " + (sentence(rng) if rng.random() < 0.6 else ""))
                    .split(), w)
        items.append((tag, desc))
    return items


def manual(rng, man):
    name = man.name
    man.heading("NAME")
    man.para(["%s - %s" % (name, rng.choice(["keep track of stock levels",
                                             "report on ledger files", "convert order lists",
                                             "check delivery schedules"]))])
    man.heading("SYNOPSIS")
    man.para(["%s [OPTION]... FILE..." % name])
    man.heading("DESCRIPTION")
    for _ in range(rng.randint(1, 2)):
        man.para(words_lines(rng, LL - IN, rng.randint(2, 4)))
    man.heading("OPTIONS", 4)
    wide = rng.random() < 0.5
    if wide:
        items = option_items(rng, 1, False)
        tagw = max(width(t, True) for t, _ in items)
        w = LL - IN - (int(tagw / EN) + 3) * EN
        items = [(t, wrap(" ".join(d).split(), w)) for t, d in items]
    else:
        items = option_items(rng, LL - IN - 10 * EN, True)
    man.options(items, wide)
    man.heading("EXIT STATUS", 6)
    codes = [("0", ["Success."])] + [(str(c), wrap(
        (sentence(rng) + " " + sentence(rng)).split(), 240))
        for c in sorted(rng.sample(range(1, 80), rng.randint(2, 4)))]
    man.table(["Code", "Meaning"], [[c, d] for c, d in codes], 1)
    man.heading("ENVIRONMENT", 5)
    env = []
    for noun in rng.sample(NOUNS, rng.randint(2, 4)):
        var = "%s_%s" % (name.upper(), noun.upper())
        env.append([var, rng.choice(["path", "integer", "yes/no", "list"]),
                    wrap(sentence(rng).split(), 200)])
    man.table(["Variable", "Type", "Use"], env, 2)
    man.heading("EXAMPLES", 3)
    man.code(rng.choice([["$ %s --dry-run orders.csv" % name,
                          "$ %s -o report.txt /var/lib/%s/*.db" % (name, name)],
                         ["for f in *.csv; do", "    %s \"$f\" | sort -k2" % name, "done"]]))
    man.heading("SEE ALSO")
    man.para(["%s(5), %s(8), sort(1)" % (name, rng.choice(["stockd", "ledgerd"]))])


def document(src_dir, out, name, seed):
    rng = seeded(name, seed)
    man = Man(rng, rng.choice(["stockctl", "ledgerd", "ordconv", "tally", "shipcheck"]),
              rng.choice([1, 1, 8]))
    manual(rng, man)
    man.end_page()
    src = os.path.join(src_dir, name + ".man")
    with open(src, "w", encoding="utf-8") as f:
        f.write("\n".join(man.src) + "\n")
    pdf = os.path.join(out, name + ".pdf")
    with open(pdf, "wb") as f:
        p = subprocess.run(["groff", "-man", "-t", "-Tpdf", "-P-pa4", "-dpaper=a4",
                            "-rLL=%dp" % LL, src], stdout=f, stderr=subprocess.PIPE)
    if p.returncode != 0 or p.stderr.strip():
        raise RuntimeError("groff %s: %s" % (name, p.stderr.decode("utf-8", "replace")[:2000]))
    man.exp.write(os.path.join(out, name + ".json"))
    return pdf


def jobs(seed, only=""):
    return [("man-%d" % i, seed) for i in range(6) if ("man-%d" % i).startswith(only)]
