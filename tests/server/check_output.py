#!/usr/bin/python3
"""Compares a conversion result with the grid that tablegen.py drew.

    /usr/bin/python3 check_output.py GRID FORMAT FILE

FORMAT is csv, xlsx-single or xlsx-multiple. The CSV is read with the csv module, the workbooks
with openpyxl. Each table of the grid (the rows of one page) must come out in order: as CSV
records with a blank line between tables, as rows of the one sheet, or as one sheet per table
named "Page 1", "Page 2", …. A spanned cell is its text followed by empty cells. Cell texts that the workbook
typed as numbers are compared as numbers. Prints one line per difference; exit status 1 if any.
"""
import csv
import re
import sys

import openpyxl


def grid_tables(path):
    tables, page, rows = [], None, []
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith("page "):
            if rows:
                tables.append((page, rows))
            page, rows = int(line[5:]), []
        elif line:
            row = []
            for cell in line.split("|"):
                m = re.match(r"^\{(\d+)\}(.*)$", cell)
                n, text = (int(m.group(1)), m.group(2)) if m else (1, cell)
                row += [text] + [""] * (n - 1)
            rows.append(row)
    if rows:
        tables.append((page, rows))
    return tables


def number_of(text):
    t = re.sub(r"[^0-9.eE%+-]", "", text)
    scale = 0.01 if "%" in t else 1
    t = t.replace("%", "")
    try:
        return float(t) * scale
    except ValueError:
        return None


def same(want, got):
    if got is None:
        return want == ""
    if isinstance(got, str):
        return got == want
    n = number_of(want)
    return n is not None and abs(n - float(got)) <= 1e-9 * max(1, abs(n))


def main():
    grid, fmt, path = sys.argv[1:4]
    tables = grid_tables(grid)
    bad = []
    if fmt == "csv":
        records = list(csv.reader(open(path, encoding="utf-8", newline="")))
        want = []
        for i, (_, rows) in enumerate(tables):
            if i:
                want.append([])
            want += rows
        if records != want:
            bad.append("csv: got %r, want %r" % (records, want))
    else:
        wb = openpyxl.load_workbook(open(path, "rb"))
        if fmt == "xlsx-multiple":
            # One sheet per table, numbered in order.
            names = ["Page %d" % (i + 1) for i in range(len(tables))]
            if wb.sheetnames != names:
                bad.append("sheets %r, want %r" % (wb.sheetnames, names))
            sheets = [(wb[n], rows) for n, rows in zip(names, [r for _, r in tables]) if n in wb.sheetnames]
        else:
            if len(wb.sheetnames) != 1:
                bad.append("sheets %r, want one" % wb.sheetnames)
            rows = []
            for i, (_, r) in enumerate(tables):
                if i:
                    rows.append([])
                rows += r
            sheets = [(wb[wb.sheetnames[0]], rows)]
        for ws, rows in sheets:
            for r, row in enumerate(rows, start=1):
                for c, text in enumerate(row, start=1):
                    got = ws.cell(row=r, column=c).value
                    if not same(text, got):
                        bad.append("%s %s%d: got %r, want %r" % (ws.title, openpyxl.utils.get_column_letter(c), r, got, text))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
