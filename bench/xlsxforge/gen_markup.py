#!/usr/bin/python3
"""Generates table markup of CELLS cells for the xlsxforge benchmark, and the same values as a
plain list for the reference writer.

    /usr/bin/python3 gen_markup.py CELLS MARKUP_OUT VALUES_OUT

The markup has tables of 100 rows of 10 cells, one per page: integers with thousands
separators, decimals, percentages, currency amounts in front and behind, leading zeros, words and
labels (shared strings), and a two-column span in every 25th row. The values file has one line
per event, tab-separated: "T" a table, "R" a row end, "n VALUE FORMAT SPAN" a number cell,
"s TEXT SPAN" a text cell; the reference writes these without typing anything itself.
"""
import random
import sys

COLS = 10
ROWS = 100
WORDS = ["North", "South", "East", "West", "Total", "Revenue", "Cost", "Margin", "Units", "Region"]


def cell(rng, col):
    k = (col + rng.randrange(3)) % 8
    if k == 0:
        v = rng.randrange(1000, 10_000_000)
        return f"{v:,}", ("n", str(v), "#,##0")
    if k == 1:
        v = rng.randrange(0, 1_000_000) / 100
        return f"{v:.2f}", ("n", repr(float(f"{v:.2f}")), "0.00")
    if k == 2:
        v = rng.randrange(0, 10_000)
        return f"{v / 10:.1f}%", ("n", repr(float(f"{v / 10:.1f}") * 0.01), "0.0%")
    if k == 3:
        v = rng.randrange(0, 100_000)
        return f"${v / 100:.2f}", ("n", repr(v / 100), "$0.00")
    if k == 4:
        v = rng.randrange(0, 1000)
        return f"{v}€", ("n", str(v), "0€")
    if k == 5:
        v = rng.randrange(0, 1000)
        return f"{v:05d}", ("n", str(v), "00000")
    if k == 6:
        w = rng.choice(WORDS)
        return w, ("s", w)
    t = f"Item {rng.randrange(0, 20000)}"
    return t, ("s", t)


def main():
    total = int(sys.argv[1])
    rng = random.Random(42)
    with open(sys.argv[2], "w", encoding="utf-8") as m, open(sys.argv[3], "w", encoding="utf-8") as v:
        pages = (total + ROWS * COLS - 1) // (ROWS * COLS)
        m.write(f'<document page-count="{pages}">\n')
        made = 0
        page = 0
        while made < total:
            page += 1
            m.write(f'<page number="{page}">\n<table id="t{page}" data-page="{page}" data-table="1">\n')
            v.write("T\n")
            for r in range(ROWS):
                if made >= total:
                    break
                m.write("<tr>")
                c = 0
                while c < COLS and made < total:
                    text, value = cell(rng, c)
                    span = 2 if r % 25 == 24 and c == 0 else 1
                    m.write(f'<td colspan="2">{text}</td>' if span == 2 else f"<td>{text}</td>")
                    v.write("\t".join(value + (str(span),)) + "\n")
                    c += span
                    made += 1
                m.write("</tr>\n")
                v.write("R\n")
            m.write("</table>\n</page>\n")
        m.write("</document>\n")


if __name__ == "__main__":
    main()
