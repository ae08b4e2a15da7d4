#!/usr/bin/python3
"""Writes large, realistic table markup for the csvforge benchmark.

    /usr/bin/python3 bench/csvforge/gen_markup.py SIZE_MB OUTPUT [SEED]

Many pages, one table each, 20 columns, 30 to 60 rows a page. Cell texts mix numbers in the
forms PDFs hold (thousands separators, decimals, percentages, currency, negatives in
parentheses), words, character references (&amp; &lt; &gt; &quot; &nbsp; &#8211; &eacute;),
line breaks (<br/>), empty cells and the odd colspan. The file ends with the document's end tag.
"""
import random
import sys

COLUMNS = 20

WORDS = ("revenue cost margin north south east west total subtotal region product service "
         "units price change budget actual forecast quarter annual net gross tax interest "
         "depreciation inventory receivables payables equity cash flow operating capital").split()
REFS = ("&amp;", "&lt;", "&gt;", "&quot;", "&nbsp;", "&#8211;", "&eacute;", "&#x2019;")


def number(rng):
    kind = rng.randrange(7)
    v = rng.uniform(0, 1_000_000)
    if kind == 0:
        return f"{v:,.2f}"
    if kind == 1:
        return f"{rng.uniform(-50, 150):.1f}%"
    if kind == 2:
        return f"${v:,.0f}"
    if kind == 3:
        return f"({v:,.0f})"
    if kind == 4:
        return str(rng.randrange(100000))
    if kind == 5:
        return f"{rng.uniform(0, 10):.3e}"
    return f"{rng.randrange(1, 13):02d}/{rng.randrange(1, 29):02d}/20{rng.randrange(10, 27)}"


def words(rng):
    text = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 5)))
    if rng.random() < 0.3:
        text = text.capitalize() + " " + rng.choice(REFS) + " " + rng.choice(WORDS)
    if rng.random() < 0.15:
        text += "<br/>" + " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4)))
    return text


def row(rng):
    cells = []
    col = 0
    while col < COLUMNS:
        r = rng.random()
        if r < 0.05 and col < COLUMNS - 2:
            span = rng.randrange(2, 4)
            cells.append(f'<td colspan="{span}">{words(rng)}</td>')
            col += span
            continue
        if r < 0.12:
            text = ""
        elif col == 0 or r < 0.35:
            text = words(rng)
        else:
            text = number(rng)
        cells.append(f"<td>{text}</td>")
        col += 1
    return "<tr>" + "".join(cells) + "</tr>\n"


def main():
    size = int(float(sys.argv[1]) * 1_000_000)
    out = sys.argv[2]
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    # A pool of distinct rows, drawn from at random, keeps generation fast for gigabytes.
    pool = [row(rng) for _ in range(5000)]
    written = 0
    page = 0
    with open(out, "w", encoding="utf-8", newline="") as f:
        head = '<document page-count="0">\n'
        f.write(head)
        written += len(head)
        tail = "</document>\n"
        while written + len(tail) < size:
            page += 1
            parts = [f'<page number="{page}">\n<table id="p{page}t1" data-filename="bench.pdf" '
                     f'data-page="{page}" data-table="1">\n']
            parts.extend(rng.choices(pool, k=rng.randrange(30, 61)))
            parts.append("</table>\n</page>\n")
            chunk = "".join(parts)
            f.write(chunk)
            written += len(chunk.encode("utf-8"))
        f.write(tail)


if __name__ == "__main__":
    main()
