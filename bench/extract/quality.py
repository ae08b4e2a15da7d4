#!/usr/bin/python3
"""Extraction quality: the share of drawn cells that come back exactly.

Draws COUNT varied tables (tests/extract/tablegen.py, one PDF each), extracts each with
korvane-html and with the baseline `pdftotext -layout`, whose lines are split into cells on
runs of two or more blanks, and compares both with the drawn grid.

A drawn cell with text counts as exact for korvane-html when the same row of the output has a
cell at the same column with the same colspan and the same text; for the baseline, which has no
columns, when field k of the line (counted from 0) is the text of the drawn cell that starts at
column k: that is the grid a reader of the baseline gets.
Rows are compared in order, blank lines of the baseline dropped.

Usage: quality.py BIN_DIR [COUNT [SEED]]
"""
import html.parser
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "extract"))
import tablegen  # noqa: E402


def read_grid(path):
    """The drawn rows of a one-page file: lists of (column, span, text)."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("page "):
                continue
            col, row = 0, []
            for field in line.split("|"):
                span = 1
                m = re.match(r"\{(\d+)\}", field)
                if m:
                    span, field = int(m.group(1)), field[m.end():]
                row.append((col, span, field))
                col += span
            rows.append(row)
    return rows


class Markup(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.row, self.cell, self.col, self.span = [], None, None, 0, 1

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.row, self.col = [], 0
        elif tag == "td":
            self.cell, self.span = "", int(dict(attrs).get("colspan") or 1)

    def handle_endtag(self, tag):
        if tag == "td" and self.row is not None:
            self.row.append((self.col, self.span, self.cell or ""))
            self.col += self.span
            self.cell = None
        elif tag == "tr":
            self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def korvane_rows(bin_dir, pdf):
    out = subprocess.run([os.path.join(bin_dir, "korvane-html"), pdf], check=True,
                         capture_output=True).stdout.decode("utf-8")
    p = Markup()
    p.feed(out)
    return p.rows


def baseline_rows(pdf):
    out = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True,
                         capture_output=True).stdout.decode("utf-8")
    rows = []
    for line in out.replace("\f", "\n").splitlines():
        if line.strip():
            rows.append([f for f in re.split(r" {2,}", line.strip()) if f])
    return rows


def score(drawn, korvane, baseline):
    total = k_exact = b_exact = 0
    for i, row in enumerate(drawn):
        got = set(korvane[i]) if i < len(korvane) else set()
        fields = baseline[i] if i < len(baseline) else []
        for cell in row:
            col, _, text = cell
            if not text:
                continue
            total += 1
            k_exact += cell in got
            b_exact += col < len(fields) and fields[col] == text
    return total, k_exact, b_exact


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    bin_dir = argv[1]
    count = int(argv[2]) if len(argv) > 2 else 60
    seed = int(argv[3]) if len(argv) > 3 else 1
    with tempfile.TemporaryDirectory() as tmp:
        tablegen.random_set(tmp, count, seed)
        grand = [0, 0, 0]
        worse = []
        for name in sorted(os.listdir(tmp)):
            if not name.endswith(".pdf"):
                continue
            pdf = os.path.join(tmp, name)
            drawn = read_grid(pdf[:-4] + ".grid")
            total, k, b = score(drawn, korvane_rows(bin_dir, pdf), baseline_rows(pdf))
            grand = [grand[0] + total, grand[1] + k, grand[2] + b]
            flag = "" if k > b else "  <- not better than the baseline"
            if k <= b:
                worse.append(name)
            print("%s  cells %4d  korvane-html %6.2f %%  baseline %6.2f %%%s"
                  % (name, total, 100.0 * k / total, 100.0 * b / total, flag))
        total, k, b = grand
        print("all %d files: %d cells; korvane-html exact %.2f %%, baseline exact %.2f %%"
              % (count, total, 100.0 * k / total, 100.0 * b / total))
        print("files where korvane-html is not better than the baseline: %d" % len(worse))
        return 0 if k >= 0.99 * total and not worse else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
