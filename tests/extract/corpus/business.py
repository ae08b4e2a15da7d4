"""Business documents drawn with ReportLab, as banking, payroll and billing systems print them:
every string placed at its own position, in the standard PDF fonts or embedded TrueType ones.

- bank statements: the bank's address and the account data side by side, a transactions
  table whose descriptions run over two lines (the payee, then the reference), opening and
  closing balances, "Page N of M" footers and the table heading repeated on each page;
- payslips: two blocks of labels and values side by side, then earnings and deductions as two
  tables side by side on shared baselines, and the net pay;
- invoices: the seller's and the buyer's blocks beside the invoice data, items whose
  descriptions wrap, a totals block set right under the amounts, payment terms;
- price lists and menus with dot leaders between the item and its price, in one column or two;
- newsletters in two columns of prose on one baseline grid, with a table across both columns
  and a small table inside one column.

Expected cells: a line is a row; cells side by side on one baseline share a row (left to
right); a wrapped cell is one cell of several lines; dot leaders are not text of either cell.
"""
import os

from reportlab.lib.pagesizes import A4, letter
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

from common import (ACCOUNTS, SERVICES, TOWNS, Expected, paragraph_words, person, product,
                    seeded, sentence, sku, wrap_words)

TTF = {"DejaVuSans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
       "DejaVuSans-Bold": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
       "LiberationSerif": "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
       "LiberationSerif-Bold": "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf"}
FAMILIES = [("Helvetica", "Helvetica-Bold"), ("Times-Roman", "Times-Bold"),
            ("DejaVuSans", "DejaVuSans-Bold"), ("LiberationSerif", "LiberationSerif-Bold"),
            ("Courier", "Courier-Bold")]


def register():
    for name, path in TTF.items():
        if name not in pdfmetrics.getRegisteredFontNames() and os.path.exists(path):
            pdfmetrics.registerFont(TTFont(name, path))


class Page:
    """Draws strings at baselines measured from the top; keeps the expected rows."""

    def __init__(self, rng, path, kind, size=A4):
        register()
        self.rng = rng
        self.c = canvas.Canvas(path, pagesize=size, invariant=1)
        self.w, self.h = size
        self.exp = Expected(kind)
        self.font, self.bold = rng.choice(FAMILIES)
        self.size = rng.choice([8, 8.5, 9, 10])
        self.lead = self.size * rng.choice([1.25, 1.35, 1.5])
        self.m = rng.choice([40, 50, 60])
        self.y = 0.0
        self.new_page(first=True)

    def new_page(self, first=False):
        if not first:
            self.c.showPage()
        self.exp.page()
        self.y = self.m

    def width(self, text, bold=False, size=None):
        return pdfmetrics.stringWidth(text, self.bold if bold else self.font, size or self.size)

    def put(self, x, text, align="l", bold=False, size=None, y=None):
        self.c.setFont(self.bold if bold else self.font, size or self.size)
        yy = self.h - (self.y if y is None else y)
        if align == "r":
            self.c.drawRightString(x, yy, text)
        elif align == "c":
            self.c.drawCentredString(x, yy, text)
        else:
            self.c.drawString(x, yy, text)

    def down(self, k=1.0):
        self.y += self.lead * k

    def line(self, text, bold=False, size=None, align="l"):
        self.down((size or self.size) / self.size)
        x = {"l": self.m, "r": self.w - self.m, "c": self.w / 2}[align]
        self.put(x, text, align, bold, size)
        self.exp.line(text)

    def rule(self, x0=None, x1=None, dy=0.35):
        y = self.h - self.y - self.lead * dy
        self.c.setLineWidth(0.5)
        self.c.line(self.m if x0 is None else x0, y, self.w - self.m if x1 is None else x1, y)

    def blocks(self, blocks):
        """Blocks side by side: each a (x, align, rows) where rows are lists of (text, bold)
        cells at the block's column offsets; rows of all blocks share baselines."""
        n = max(len(b[2]) for b in blocks)
        for i in range(n):
            self.down()
            cells = []
            for x, cols, rows in blocks:
                # A block without text on this baseline keeps its columns, empty.
                for (text, bold), (dx, align) in zip(rows[i] if i < len(rows) else [], cols):
                    if text:
                        self.put(x + dx, text, align, bold)
                cells += [t for t, _ in rows[i]] if i < len(rows) else [""] * len(cols)
            if trim(cells):
                self.exp.row(trim(cells))

    def table(self, x, cols, head, rows, gap_rows=0.0, head_rule=True):
        """cols: (offset, align) per column; rows: lists of cell texts, a cell of several lines
        a list (its first line on the row's baseline). Returns nothing; moves down."""
        if head:
            self.down()
            for (dx, a), t in zip(cols, head):
                self.put(x + dx, t, a, True)
            self.exp.row(head)
            if head_rule:
                self.rule(x, x + cols[-1][0] if cols[-1][1] == "r" else None)
        for r in rows:
            self.down(1 + gap_rows)
            extra = 0
            for (dx, a), t in zip(cols, r):
                lines = t if isinstance(t, list) else [t]
                for k, l in enumerate(lines):
                    self.put(x + dx, l, a, y=self.y + k * self.lead)
                extra = max(extra, len(lines) - 1)
            self.y += extra * self.lead
            self.exp.row(["\n".join(t) if isinstance(t, list) else t for t in r])


def trim(cells):
    """A row's cells without the empty ones at its end (blocks that ran out of rows)."""
    while cells and not cells[-1]:
        cells.pop()
    return cells


def columns(page, head, rows, gap, aligns, bold_head=True):
    """Offsets of the columns: each as wide as its widest text, gap apart; right-aligned
    columns are placed by their right edge."""
    n = len(aligns)
    widths = [0.0] * n
    for r in ([head] if head else []) + rows:
        for k, t in enumerate(r):
            for l in (t if isinstance(t, list) else [t]):
                widths[k] = max(widths[k], page.width(l, bold_head and r is head))
    cols, x = [], 0.0
    for w, a in zip(widths, aligns):
        cols.append((x + (w if a == "r" else 0), a))
        x += w + gap
    return cols, x - gap


def money(v):
    return "{:,.2f}".format(v)


# ---------------------------------------------------------------------------------------------


def statement(rng, path):
    p = Page(rng, path, "biz-statement")
    bank = "%s %s" % (rng.choice(TOWNS), rng.choice(["Savings Bank", "Cooperative Bank",
                                                     "Trust Bank"]))
    holder = person(rng)
    acct = "%04d %04d %04d" % (rng.randint(0, 9999), rng.randint(0, 9999), rng.randint(0, 9999))
    right = p.w - p.m
    txns = []
    bal = rng.uniform(100, 20000)
    opening = bal
    days = sorted((rng.randint(1, 12), rng.randint(1, 28)) for _ in range(rng.randint(30, 48)))
    for month, day in days:
        amount = rng.uniform(2, 3000) * (1 if rng.random() < 0.3 else -1)
        bal += amount
        payee = rng.choice([rng.choice(ACCOUNTS), person(rng), "Card payment %s" % rng.choice(TOWNS),
                            "Standing order", "Transfer"])
        desc = [payee]
        if rng.random() < 0.6:
            desc.append("Ref. %s" % sku(rng))
        txns.append(("%02d.%02d." % (day, month), desc,
                     money(-amount) if amount < 0 else "", money(amount) if amount > 0 else "",
                     money(bal)))
    per_page = int((p.h - 2 * p.m - 14 * p.lead) / (p.lead * 2.05))
    pages = [txns[i:i + per_page] for i in range(0, len(txns), per_page)]
    gap = rng.choice([8, 12, 18, 24])
    head = ["Date", "Description", "Debit", "Credit", "Balance"]
    probe = [[t[0], t[1], t[2] or "0,000.00", t[3] or "0,000.00", t[4]] for t in txns]
    cols, total = columns(p, head, probe, gap, "llrrr")
    x = right - total
    for k, chunk in enumerate(pages):
        if k:
            p.new_page()
        p.line(bank, bold=True, size=p.size * 1.6)
        p.down(0.5)
        left = ["%d %s Road" % (rng.randint(1, 300), rng.choice(TOWNS)),
                "%05d %s" % (rng.randint(1000, 99999), rng.choice(TOWNS)), "", holder]
        data = [("Statement", "%d/%d" % (rng.randint(1, 12), rng.randint(2022, 2025))),
                ("Account", acct), ("Page", "%d of %d" % (k + 1, len(pages))),
                ("Currency", rng.choice(["EUR", "GBP", "USD"]))]
        lw = max(p.width(a) for a, _ in data) + 10
        vw = max(p.width(b) for _, b in data)
        p.blocks([(p.m, [(0, "l")], [[(l, False)] for l in left]),
                  (right - lw - vw, [(0, "l"), (lw, "l")], [[(a, False), (b, False)]
                                                            for a, b in data])])
        p.down(1)
        if k == 0:
            p.table(x, cols, None, [["", "Opening balance", "", "", money(opening)]])
        p.table(x, cols, head, [[t[0], t[1], t[2], t[3], t[4]] for t in chunk],
                gap_rows=rng.choice([0, 0.2]))
        if k == len(pages) - 1:
            p.table(x, cols, None, [["", "Closing balance", "", "", money(bal)]])
        p.y = p.h - p.m
        p.put(p.w / 2, "Page %d of %d" % (k + 1, len(pages)), "c", y=p.y)
        p.exp.line("Page %d of %d" % (k + 1, len(pages)))
    p.c.save()
    return p.exp


def payslip(rng, path):
    p = Page(rng, path, "biz-payslip")
    p.line("%s %s" % (rng.choice(TOWNS), rng.choice(["Engineering Ltd", "Foods plc",
                                                     "Logistics GmbH"])), bold=True,
           size=p.size * 1.5)
    p.line("Payslip %s %d" % (rng.choice(["March", "June", "October", "December"]),
                              rng.randint(2022, 2025)))
    p.down(0.5)
    a = [("Employee", person(rng)), ("Number", str(rng.randint(1000, 99999))),
         ("Department", rng.choice(["Sales", "Warehouse", "Finance", "IT"])),
         ("Tax code", rng.choice(["1257L", "BR", "K475", "0T"]))]
    b = [("Pay date", "%02d/%02d/%d" % (rng.randint(1, 28), rng.randint(1, 12),
                                        rng.randint(2022, 2025))),
         ("Period", str(rng.randint(1, 12))), ("NI number", "QQ %06d C" % rng.randint(0, 999999)),
         ("Method", rng.choice(["BACS", "Cheque"]))]
    la = max(p.width(k, True) for k, _ in a) + rng.choice([6, 12, 20])
    lb = max(p.width(k, True) for k, _ in b) + rng.choice([6, 12, 20])
    half = (p.w - 2 * p.m) / 2
    p.blocks([(p.m, [(0, "l"), (la, "l")], [[(k, True), (v, False)] for k, v in a]),
              (p.m + half, [(0, "l"), (lb, "l")], [[(k, True), (v, False)] for k, v in b])])
    p.down(1)
    earn = [["Basic pay", "%.2f" % rng.uniform(100, 173), "%.2f" % rng.uniform(10, 60)]]
    for e in rng.sample(["Overtime", "Bonus", "Holiday pay", "Shift allowance", "Sick pay"],
                        rng.randint(1, 4)):
        earn.append([e, "%.2f" % rng.uniform(1, 30), "%.2f" % rng.uniform(10, 60)])
    earn = [r + [money(float(r[1]) * float(r[2]))] for r in earn]
    ded = [[d, money(rng.uniform(10, 900))] for d in
           rng.sample(["Income tax", "National Insurance", "Pension", "Student loan", "Union"],
                      rng.randint(2, 5))]
    gap = rng.choice([8, 14, 20])
    ecols, ew = columns(p, ["Earnings", "Hours", "Rate", "Amount"], earn, gap, "lrrr")
    dcols, dw = columns(p, ["Deductions", "Amount"], ded, gap, "lr")
    n = max(len(earn), len(ded))
    head = ["Earnings", "Hours", "Rate", "Amount", "Deductions", "Amount"]
    p.down()
    for (dx, al), t in zip(ecols + [(half + dx, al) for dx, al in dcols], head):
        p.put(p.m + dx, t, al, True)
    p.exp.row(head)
    for i in range(n):
        p.down()
        row = (earn[i] if i < len(earn) else ["", "", "", ""]) + \
            (ded[i] if i < len(ded) else ["", ""])
        for (dx, al), t in zip(ecols + [(half + dx, al) for dx, al in dcols], row):
            if t:
                p.put(p.m + dx, t, al)
        p.exp.row(trim(row))
    gross = sum(float(r[3].replace(",", "")) for r in earn)
    dsum = sum(float(r[1].replace(",", "")) for r in ded)
    p.down(0.5)
    p.down()
    tot = ["Total gross pay", "", "", money(gross), "Total deductions", money(dsum)]
    for (dx, al), t in zip(ecols + [(half + dx, al) for dx, al in dcols], tot):
        if t:
            p.put(p.m + dx, t, al, True)
    p.exp.row(tot)
    p.down(1)
    p.line("Net pay %s" % money(gross - dsum), bold=True, size=p.size * 1.3, align="r")
    p.c.save()
    return p.exp


def invoice(rng, path):
    p = Page(rng, path, "biz-invoice", size=rng.choice([A4, letter]))
    seller = "%s %s" % (rng.choice(TOWNS), rng.choice(["Supplies", "Print & Design", "Systems"]))
    p.line(seller, bold=True, size=p.size * 1.8)
    p.down(0.3)
    left = [person(rng), "%d %s Avenue" % (rng.randint(1, 200), rng.choice(TOWNS)),
            "%s %05d" % (rng.choice(TOWNS), rng.randint(1000, 99999))]
    data = [("Invoice no.", "%d-%04d" % (rng.randint(2022, 2025), rng.randint(1, 9999))),
            ("Date", "%02d.%02d.%d" % (rng.randint(1, 28), rng.randint(1, 12),
                                       rng.randint(2022, 2025))),
            ("Customer no.", str(rng.randint(10000, 99999))),
            ("Due", "%d days net" % rng.choice([14, 30, 60]))]
    lw = max(p.width(a, True) for a, _ in data) + rng.choice([8, 16])
    vw = max(p.width(b) for _, b in data)
    right = p.w - p.m
    align_right = rng.random() < 0.5
    p.blocks([(p.m, [(0, "l")], [[(l, False)] for l in left]),
              (right - lw - vw, [(0, "l"), (lw + vw, "r") if align_right else (lw, "l")],
               [[(a, True), (b, False)] for a, b in data])])
    p.down(1.5)
    p.line("Invoice", bold=True, size=p.size * 1.3)
    items = []
    total = 0.0
    for i in range(rng.randint(4, 12)):
        name = rng.choice(SERVICES) if rng.random() < 0.4 else product(rng)
        desc = [name]
        if rng.random() < 0.35:
            desc += wrap_words(sentence(rng).split()[:8], 160, lambda s: p.width(s))[:2]
        qty = rng.randint(1, 40)
        price = rng.uniform(1, 900)
        total += qty * price
        items.append([str(i + 1), desc, str(qty), money(price), money(qty * price)])
    gap = rng.choice([10, 16, 24])
    head = ["Pos.", "Description", "Qty", "Unit price", "Amount"]
    cols, tw = columns(p, head, items, gap, "llrrr")
    # The description column takes the room that is left.
    extra = (p.w - 2 * p.m) - tw
    cols = [cols[0], cols[1]] + [(dx + extra, a) for dx, a in cols[2:]]
    p.table(p.m, cols, head, items, gap_rows=rng.choice([0, 0.3]))
    p.down(0.5)
    tax = total * rng.choice([0.07, 0.1, 0.19, 0.2])
    amount_x = p.m + cols[4][0]
    label_x = p.m + cols[3][0]
    for label, v, bold in (("Subtotal", total, False), ("VAT", tax, False),
                           ("Total", total + tax, True)):
        p.down()
        p.put(label_x, label, "r", bold)
        p.put(amount_x, money(v), "r", bold)
        p.exp.row(["", "", "", label, money(v)])
    p.down(1.5)
    for l in wrap_words(("Please pay within the term stated above. " + sentence(rng)).split(),
                        (p.w - 2 * p.m) * 0.8, lambda s: p.width(s)):
        p.line(l)
    p.c.save()
    return p.exp


def leaders(p, x0, x1, name, price, bold=False):
    """The name at x0, the price set right at x1 and dots between, on a grid of their own."""
    p.put(x0, name, "l", bold)
    p.put(x1, price, "r", bold)
    step = p.width(". ") or 3
    start = x0 + p.width(name, bold) + step
    end = x1 - p.width(price, bold) - step
    k = int(start / step) + 1
    dots = []
    while k * step < end:
        dots.append(k * step)
        k += 1
    p.c.setFont(p.font, p.size)
    for d in dots:
        p.c.drawString(d, p.h - p.y, ".")


def price_list(rng, path):
    p = Page(rng, path, "biz-pricelist")
    p.line("%s %s" % (rng.choice(TOWNS), rng.choice(["Bistro", "Garden Centre", "Hardware",
                                                     "Bakery"])), bold=True, size=p.size * 1.8,
           align="c")
    p.line("Prices valid from %d %s" % (rng.randint(1, 28), rng.choice(["March", "May",
                                                                       "September"])),
           align="c")
    two = rng.random() < 0.6
    width = p.w - 2 * p.m
    colw = (width - 30) / 2 if two else width * rng.choice([0.6, 0.8, 1.0])
    sections = []
    for s in rng.sample(["Starters", "Mains", "Desserts", "Tools", "Plants", "Bread", "Cakes",
                         "Paint", "Drinks"], 4 if two else 3):
        items = []
        for _ in range(rng.randint(4, 9)):
            items.append((product(rng) if rng.random() < 0.7 else rng.choice(SERVICES),
                          money(rng.uniform(0.5, 90))))
        sections.append((s, items))
    if not two:
        for s, items in sections:
            p.down(0.6)
            p.line(s, bold=True)
            for name, price in items:
                p.down()
                leaders(p, p.m, p.m + colw, name, price)
                p.exp.row([name, price])
    else:
        # Two columns of sections on one baseline grid; each baseline one row.
        half = len(sections) // 2
        cols = [[], []]
        for k, (s, items) in enumerate(sections):
            col = cols[0 if k < half else 1]
            if col:
                col.append(None)
            col.append((s, None))
            col += items
        for i in range(max(len(cols[0]), len(cols[1]))):
            p.down()
            cells = []
            for k, col in enumerate(cols):
                x0 = p.m + k * (colw + 30)
                if i >= len(col) or col[i] is None:
                    cells += ["", ""]
                    continue
                name, price = col[i]
                if price is None:
                    p.put(x0, name, "l", True)
                    cells += [name, ""]
                else:
                    leaders(p, x0, x0 + colw, name, price)
                    cells += [name, price]
            if trim(cells):
                p.exp.row(trim(cells))
    p.down(1)
    p.line("All prices include VAT.", size=p.size * 0.9)
    p.c.save()
    return p.exp


def newsletter(rng, path):
    """Two columns of prose on one grid; a table across both; a small table in one column."""
    p = Page(rng, path, "biz-newsletter")
    p.line("%s %s" % (rng.choice(TOWNS), rng.choice(["News", "Bulletin", "Courier"])),
           bold=True, size=p.size * 2)
    p.line("Issue %d, %d" % (rng.randint(1, 60), rng.randint(2020, 2025)))
    p.down(0.5)
    gutter = rng.choice([14, 18, 24, 30])
    colw = (p.w - 2 * p.m - gutter) / 2
    x = [p.m, p.m + colw + gutter]

    def column_lines(n):
        return wrap_words(paragraph_words(rng, n), colw * 0.97, lambda s: p.width(s))

    def two_columns(left, right):
        for i in range(max(len(left), len(right))):
            p.down()
            cells = []
            for k, side in enumerate((left, right)):
                # A column without text on this baseline keeps its cells, empty.
                slots = max(len(s) if isinstance(s, list) else 1 for s in side)
                if i < len(side) and side[i]:
                    if isinstance(side[i], list):
                        for dx, a, t in side[i]:
                            p.put(x[k] + dx, t, a, bold=False)
                            cells.append(t)
                    else:
                        p.put(x[k], side[i])
                        cells += [side[i]] + [""] * (slots - 1)
                else:
                    cells += [""] * slots
            if trim(cells):
                p.exp.row(trim(cells))
    two_columns(column_lines(rng.randint(3, 5)), column_lines(rng.randint(3, 5)))
    # A table across both columns.
    p.down(0.5)
    p.line("Table 1. %s" % rng.choice(["Opening hours", "Results of the vote", "Bin collection"]),
           bold=True)
    rows = [[rng.choice(TOWNS), str(rng.randint(10, 9999)), "%.1f%%" % rng.uniform(0, 100),
             rng.choice(["yes", "no", "pending"]), "%d:%02d" % (rng.randint(6, 20),
                                                                 rng.choice([0, 30]))]
            for _ in range(rng.randint(4, 8))]
    head = ["District", "Votes", "Share", "Passed", "Counted at"]
    cols, tw = columns(p, head, rows, rng.choice([12, 20, 30]), "lrrll")
    p.table(p.m, cols, head, rows)
    p.down(0.5)
    # A small table inside the left column, on the grid of the prose at its right.
    small = [[rng.choice(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]),
              "%d\u2013%d" % (rng.randint(7, 10), rng.randint(16, 20))] for _ in range(4)]
    scols, _ = columns(p, ["Day", "Hours"], small, 14, "lr")
    left = [[(dx, a, t) for (dx, a), t in zip(scols, ["Day", "Hours"])]] + \
        [[(dx, a, t) for (dx, a), t in zip(scols, r)] for r in small] + [""] + \
        column_lines(rng.randint(1, 2))
    right = column_lines(rng.randint(3, 4))
    if rng.random() < 0.5:
        left, right = right, left
    two_columns(left, right)
    p.c.save()
    return p.exp


KINDS = {"statement": statement, "payslip": payslip, "invoice": invoice,
         "pricelist": price_list, "newsletter": newsletter}
COUNTS = {"statement": 3, "payslip": 3, "invoice": 3, "pricelist": 3, "newsletter": 3}


def document(src_dir, out, name, seed):
    rng = seeded(name, seed)
    pdf = os.path.join(out, name + ".pdf")
    exp = KINDS[name.split("-")[1]](rng, pdf)
    exp.write(os.path.join(out, name + ".json"))
    return pdf


def jobs(seed, only=""):
    return [("biz-%s-%d" % (k, i), seed) for k, n in COUNTS.items() for i in range(n)
            if ("biz-%s-%d" % (k, i)).startswith(only)]
