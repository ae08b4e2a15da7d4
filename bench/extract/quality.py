#!/usr/bin/python3
"""Extraction quality: the share of expected cells that come back exactly, for korvane-html and
for the baseline `pdftotext -layout` split on runs of two or more blanks, page by page.

The expected cells come from the generators (tests/extract/corpus/README.md has the file format
and the matching rules, which are the same for both programs). Each page is scored on its own:
the expected rows and the extracted rows are aligned in order so that the most cells agree,
and an expected cell is exact when its aligned row has a cell with the same text starting at
the same column (and the same colspan, where the expected cell spans several columns).

Usage:
    quality.py [options] BIN_DIR CORPUS_DIR     score every PDF of a generated corpus
    quality.py [options] BIN_DIR [COUNT [SEED]] draw COUNT tables with tablegen.py and score them
Options:
    --check         exit 1 unless korvane-html has at least 99 % of the cells exact and no page
                    fewer exact cells than the baseline
    --only TEXT     only the files whose name contains TEXT
    --diff          print, for every page where korvane-html misses cells, what it missed
    --jobs N        extract N files at a time (default: the number of processors)
Exit status: 0, 1 when --check fails, 2 for a usage error or a failed extraction.
"""
import argparse
import collections
import concurrent.futures
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "..", "tests", "extract")

TARGET = 0.99

# ---------------------------------------------------------------------------------------------
# Text normalisation, applied alike to expected and extracted text

_CHARS = {0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2212: "-", 0x2018: "'", 0x2019: "'",
          0x201A: "'", 0x2032: "'", 0x201C: '"', 0x201D: '"', 0x201E: '"', 0x2033: '"',
          0x00AD: None, 0x200B: None, 0xFEFF: None}


def norm(text):
    """Compatibility forms folded (ligatures, no-break spaces), typographic hyphens, minus signs
    and quotes made plain, blanks within a line collapsed, empty lines dropped."""
    text = unicodedata.normalize("NFKC", text).translate(_CHARS)
    lines = (" ".join(line.split()) for line in text.split("\n"))
    return "\n".join(line for line in lines if line)


# ---------------------------------------------------------------------------------------------
# Expected cells: a page is a list of rows, a row a list of (column, span, text)


def _positioned(row):
    out, col = [], 0
    for text, span in row:
        out.append((col, span, norm(text)))
        col += span
    return out


def read_json(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    pages = []
    for page in data["pages"]:
        rows = []
        for row in page:
            rows.append(_positioned([(c, 1) if isinstance(c, str) else (c[0], int(c[1]))
                                     for c in row]))
        pages.append(rows)
    return data.get("kind", "?"), pages


def read_grid(path):
    """tablegen.py's grid: "page N" lines, then rows of "|"-separated cells, "{n}" before the
    text of a cell spanning n columns."""
    pages = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("page "):
                pages.append([])
                continue
            row = []
            for field in line.split("|"):
                m = re.match(r"\{(\d+)\}", field)
                span = int(m.group(1)) if m else 1
                row.append((field[m.end():] if m else field, span))
            pages[-1].append(_positioned(row))
    return "drawn-tablegen", pages


def read_expected(pdf):
    base = os.path.splitext(pdf)[0]
    if os.path.exists(base + ".json"):
        return read_json(base + ".json")
    return read_grid(base + ".grid")


# ---------------------------------------------------------------------------------------------
# The two extractions, as pages of rows of (column, span, text)


class Markup(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.pages, self.rows, self.row, self.cell, self.col, self.span = [], None, None, None, 0, 1

    def handle_starttag(self, tag, attrs):
        if tag == "page":
            self.rows = []
            self.pages.append(self.rows)
        elif tag == "tr":
            self.row, self.col = [], 0
        elif tag == "td":
            try:
                self.span = max(1, int(dict(attrs).get("colspan") or 1))
            except ValueError:
                self.span = 1
            self.cell = ""
        elif tag == "br" and self.cell is not None:
            self.cell += "\n"

    def handle_startendtag(self, tag, attrs):
        if tag == "br" and self.cell is not None:
            self.cell += "\n"
        else:
            self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag == "td" and self.row is not None and self.cell is not None:
            self.row.append((self.col, self.span, norm(self.cell)))
            self.col += self.span
            self.cell = None
        elif tag == "tr" and self.row is not None and self.rows is not None:
            self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


RUN_TIMEOUT = 300  # seconds one extraction of one file may take


def _run(argv):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise RuntimeError("%s: no end after %d s" % (" ".join(argv), RUN_TIMEOUT))
    if p.returncode != 0:
        raise RuntimeError("%s: exit status %d: %s" % (" ".join(argv), p.returncode,
                                                       p.stderr.decode("utf-8", "replace")[:500]))
    return p.stdout.decode("utf-8", "replace")


def korvane_pages(bin_dir, pdf):
    p = Markup()
    p.feed(_run([os.path.join(bin_dir, "korvane-html"), pdf]))
    p.close()
    return p.pages


def split_line(line):
    """The baseline's cells of one line: split on runs of two or more blanks."""
    return [(k, 1, norm(f)) for k, f in enumerate(re.split(r" {2,}", line.strip()))]


def baseline_pages(pdf):
    pages = []
    for page in _run(["pdftotext", "-layout", pdf, "-"]).split("\f"):
        pages.append([split_line(line) for line in page.splitlines() if line.strip()])
    return pages


# ---------------------------------------------------------------------------------------------
# Scoring


def _exact(exp_row, got):
    """The expected cells of exp_row that got (column -> (span, text)) has exactly."""
    out = []
    for col, span, text in exp_row:
        if text:
            g = got.get(col)
            if g is not None and g[1] == text and (span == 1 or g[0] == span):
                out.append((col, span, text))
    return out


def score_page(expected, extracted):
    """(cells, exact, missed): the non-empty expected cells, how many are exact after the best
    order-keeping alignment of expected to extracted rows, and the cells that are not."""
    got = [{c: (s, t) for c, s, t in row if t} for row in extracted]
    got_texts = [set(t for _, t in g.values()) for g in got]
    exp_texts = [set(t for _, _, t in row if t) for row in expected]
    n, m = len(expected), len(extracted)
    # best[i][j]: most exact cells for the first i expected and j extracted rows.
    best = [[0] * (m + 1) for _ in range(n + 1)]
    pair = {}
    for i in range(1, n + 1):
        bi, bp = best[i], best[i - 1]
        et = exp_texts[i - 1]
        for j in range(1, m + 1):
            v = bp[j] if bp[j] >= bi[j - 1] else bi[j - 1]
            if et and not et.isdisjoint(got_texts[j - 1]):
                k = len(_exact(expected[i - 1], got[j - 1]))
                if k:
                    pair[i, j] = k
                    if bp[j - 1] + k > v:
                        v = bp[j - 1] + k
            bi[j] = v
    # Walk back to find which cells were matched.
    matched = set()
    i, j = n, m
    while i > 0 and j > 0:
        k = pair.get((i, j), 0)
        if k and best[i][j] == best[i - 1][j - 1] + k:
            for cell in _exact(expected[i - 1], got[j - 1]):
                matched.add((i - 1, cell))
            i, j = i - 1, j - 1
        elif best[i][j] == best[i - 1][j]:
            i -= 1
        else:
            j -= 1
    cells, missed = 0, []
    for r, row in enumerate(expected):
        for cell in row:
            if cell[2]:
                cells += 1
                if (r, cell) not in matched:
                    missed.append((r, cell))
    return cells, cells - len(missed), missed


# ---------------------------------------------------------------------------------------------


def filled(rows):
    return sum(1 for row in rows for _, _, text in row if text)


class PageScore:
    def __init__(self, name, number, kind, cells, k, b, missed, k_out, b_out):
        self.name, self.number, self.kind = name, number, kind
        self.cells, self.k, self.b, self.missed = cells, k, b, missed
        self.k_out, self.b_out = k_out, b_out   # non-empty cells each program wrote

    @property
    def worse(self):
        return self.k < self.b


def score_file(bin_dir, pdf):
    kind, expected = read_expected(pdf)
    k_pages = korvane_pages(bin_dir, pdf)
    b_pages = baseline_pages(pdf)
    name = os.path.basename(pdf)
    out = []
    for p, exp in enumerate(expected):
        k_rows = k_pages[p] if p < len(k_pages) else []
        b_rows = b_pages[p] if p < len(b_pages) else []
        cells, k, missed = score_page(exp, k_rows)
        _, b, _ = score_page(exp, b_rows)
        out.append(PageScore(name, p + 1, kind, cells, k, b, missed, filled(k_rows),
                             filled(b_rows)))
    return out


def pct(a, b):
    return 100.0 * a / b if b else 100.0


def show_diff(ps):
    print("  missed by korvane-html on %s page %d:" % (ps.name, ps.number))
    for r, (col, span, text) in ps.missed:
        print("    row %d col %d%s: %r" % (r + 1, col, " span %d" % span if span > 1 else "",
                                          text))


def report(scores, diff):
    print("%-34s %-22s %6s %9s %9s" % ("page", "kind", "cells", "korvane", "baseline"))
    for ps in scores:
        print("%-34s %-22s %6d %8.2f%% %8.2f%%%s"
              % ("%s:%d" % (ps.name, ps.number), ps.kind, ps.cells, pct(ps.k, ps.cells),
                 pct(ps.b, ps.cells), "  <- worse than the baseline" if ps.worse else ""))
        if diff and ps.missed:
            show_diff(ps)
    kinds = collections.OrderedDict()
    for ps in scores:
        kinds.setdefault(ps.kind, []).append(ps)
    print()
    # precision: the share of the cells a program wrote that are exact expected cells
    print("%-22s %6s %7s %9s %9s %6s %10s %10s" % ("kind", "pages", "cells", "korvane",
                                                   "baseline", "worse", "k-precise",
                                                   "b-precise"))

    def line(name, pss):
        c, k, b, ko, bo = (sum(getattr(p, a) for p in pss)
                           for a in ("cells", "k", "b", "k_out", "b_out"))
        print("%-22s %6d %7d %8.2f%% %8.2f%% %6d %9.2f%% %9.2f%%"
              % (name, len(pss), c, pct(k, c), pct(b, c), sum(p.worse for p in pss),
                 pct(k, ko), pct(b, bo)))
    for kind, pss in sorted(kinds.items()):
        line(kind, pss)
    line("all", scores)
    c, k, b = (sum(getattr(p, a) for p in scores) for a in ("cells", "k", "b"))
    worse = [p for p in scores if p.worse]
    print()
    print("korvane-html exact %.2f %% of %d cells (target %.0f %%), baseline %.2f %%; "
          "pages worse than the baseline: %d of %d"
          % (pct(k, c), c, 100 * TARGET, pct(b, c), len(worse), len(scores)))
    return c, k, worse


def main(argv):
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--only", default="")
    ap.add_argument("--diff", action="store_true")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("bin_dir")
    ap.add_argument("rest", nargs="*")
    try:
        args = ap.parse_args(argv[1:])
    except SystemExit:
        return 2
    tmp = None
    if args.rest and not args.rest[0].isdigit():
        corpus = args.rest[0]
    else:
        sys.path.insert(0, TESTS)
        import tablegen
        count = int(args.rest[0]) if args.rest else 60
        seed = int(args.rest[1]) if len(args.rest) > 1 else 1
        tmp = tempfile.TemporaryDirectory()
        corpus = tmp.name
        tablegen.random_set(corpus, count, seed)
    pdfs = sorted(os.path.join(corpus, n) for n in os.listdir(corpus)
                  if n.endswith(".pdf") and args.only in n)
    if not pdfs:
        sys.stderr.write("quality.py: no PDF in %s\n" % corpus)
        return 2
    try:
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            results = list(pool.map(lambda p: score_file(args.bin_dir, p), pdfs))
    except (RuntimeError, OSError) as e:
        sys.stderr.write("quality.py: %s\n" % e)
        return 2
    scores = [ps for r in results for ps in r]
    cells, k, worse = report(scores, args.diff)
    if tmp:
        tmp.cleanup()
    if args.check and (k < TARGET * cells or worse):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
