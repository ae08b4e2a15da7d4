"""Table contents of many kinds, independent of how they are typeset.

A `Table` holds what a reader should get back: heading rows and body rows of cells, each cell
a list of lines (several lines for a wrapped cell) and a colspan. Every generator of the corpus
(cairo, LibreOffice, groff, LaTeX, HTML) renders these same objects in its own way, and the
expected cells come from them, never from the rendered file.
"""
from common import (ACCOUNTS, MONTHS, NOUNS, REGIONS, SECTORS, SERVICES, SUBSTANCES, TOWNS,
                    UNITS, date_text, grouped, money, number, percent, person, product, sku,
                    text_width)


class Cell:
    __slots__ = ("lines", "span", "bold", "indent")

    def __init__(self, text, span=1, bold=False, indent=0):
        self.lines = text if isinstance(text, list) else ([text] if text else [])
        self.span = span
        self.bold = bold
        self.indent = indent   # levels of indentation of a row label (about 1 em each)

    @property
    def text(self):
        return "\n".join(self.lines)


class Table:
    """aligns: one of "l", "r", "c" per column ("r" columns of numbers with the same decimals
    also line up on the decimal point; "d" asks for decimal alignment where the renderer has
    it). head and body: rows of Cells whose spans add up to the number of columns."""

    def __init__(self, aligns, head, body, title=None, notes=(), wrap_cols=()):
        self.aligns = aligns
        self.head = [[c if isinstance(c, Cell) else Cell(c) for c in r] for r in head]
        self.body = [[c if isinstance(c, Cell) else Cell(c) for c in r] for r in body]
        self.title = title
        self.notes = list(notes)
        self.wrap_cols = set(wrap_cols)   # columns whose cells may hold several lines
        for r in self.head + self.body:
            assert sum(c.span for c in r) == len(aligns), (title, [c.text for c in r])

    @property
    def ncols(self):
        return len(self.aligns)

    def expected(self, exp):
        """Adds the table's rows (title, heading, body, notes) to an Expected."""
        if self.title:
            exp.line(self.title)
        for r in self.head + self.body:
            exp.row([(c.text, c.span) for c in r])
        for n in self.notes:
            exp.line(n)

    def text_width(self, font, size):
        """The sum of the columns' natural widths (the widest line of a cell of colspan 1;
        headings and bold cells measured bold), in points."""
        widths = [0.0] * self.ncols
        for ri, row in enumerate(self.head + self.body):
            col = 0
            for c in row:
                if c.span == 1:
                    bold = ri < len(self.head) or c.bold
                    widths[col] = max([widths[col]] + [text_width(l, font, size, bold)
                                                       for l in c.lines])
                col += c.span
        return sum(widths)

    def lines(self):
        """How many text lines the table takes (for page filling)."""
        n = (1 if self.title else 0) + len(self.notes)
        for r in self.head + self.body:
            n += max([len(c.lines) for c in r] + [1])
        return n


def _c(*texts):
    return [Cell(t) for t in texts]


# ---------------------------------------------------------------------------------------------
# The kinds


def ledger(rng, rows=None):
    rows = rows or rng.randint(10, 28)
    style = rng.choice(["iso", "dmy", "text", "dotted"])
    year = rng.randint(2019, 2025)
    balance = rng.randint(1000, 90000) * 100
    body = []
    dates = sorted(date_text(rng, "iso", year) for _ in range(rows))
    for d in dates:
        y, m, day = d.split("-")
        shown = {"iso": d, "dmy": "%s/%s/%s" % (day, m, y), "dotted": "%s.%s.%s" % (day, m, y),
                 "text": "%d %s %s" % (int(day), MONTHS[int(m) - 1], y)}[style]
        amount = rng.randint(100, 2500000)
        debit = rng.random() < 0.55
        balance += -amount if debit else amount
        fmt = lambda v: "{:,.2f}".format(v / 100)
        body.append(_c(shown, "%s-%04d" % (rng.choice(["INV", "PAY", "JV", "CR"]),
                                          rng.randint(1, 9999)),
                       rng.choice(ACCOUNTS) + ("" if rng.random() < 0.6 else
                                               " " + rng.choice(TOWNS)),
                       fmt(amount) if debit else "", "" if debit else fmt(amount),
                       fmt(balance)))
    head = [_c("Date", "Reference", "Description", "Debit", "Credit", "Balance")]
    return Table("lllrrr", head, body, title="Account statement %d" % year)


def timeseries(rng, cols=12):
    places = rng.choice([0, 1, 1, 2])
    label = rng.choice(["Region", "Series", "Station", "Product line"])
    names = rng.sample(REGIONS if label == "Region" else TOWNS if label == "Station" else
                       [n.capitalize() + "s" for n in NOUNS], rng.randint(6, 12))
    lo, hi = rng.choice([(0, 99), (10, 999), (100, 9999), (-20, 40)])
    body = []
    for n in names:
        vals = [number(rng, lo, hi, places, sep="") for _ in range(cols)]
        body.append(_c(n, *vals))
    head = [_c(label, *MONTHS[:cols])]
    year = rng.randint(2015, 2025)
    if rng.random() < 0.4:
        head.insert(0, [Cell("")] + [Cell(str(year), span=cols)])
    title = "Monthly %s, %d" % (rng.choice(["rainfall (mm)", "sales (units)", "visitors",
                                           "mean temperature", "orders"]), year)
    return Table("l" + "r" * cols, head, body, title=title,
                 notes=["Source: invented figures for testing."] if rng.random() < 0.5 else [])


def statistics(rng):
    """Dense: two year groups of three columns each under spanning headings, and a change."""
    years = sorted(rng.sample(range(2010, 2026), 2))
    body = []
    for s in rng.sample(SECTORS, rng.randint(8, 16)):
        row = [s]
        totals = []
        for _ in years:
            m, f = rng.randint(100, 99999), rng.randint(100, 99999)
            row += [grouped(m), grouped(f), grouped(m + f)]
            totals.append(m + f)
        row.append("%.1f" % (100.0 * (totals[1] - totals[0]) / totals[0]))
        body.append(_c(*row))
    head = [[Cell("")] + [Cell(str(y), span=3) for y in years] + [Cell("Change")],
            _c("Sector", "Male", "Female", "Total", "Male", "Female", "Total", "%")]
    return Table("l" + "r" * 7, head, body, title="Employment by sector",
                 notes=["Figures in persons; change between the two years."])


def emissions(rng):
    """Two-line headings ("to air" over "kg/year") and a text column after numbers."""
    body = []
    for s in rng.sample(SUBSTANCES, rng.randint(8, 15)):
        vals = [number(rng, 0, 50000, 1) if rng.random() < 0.8 else "" for _ in range(3)]
        body.append(_c(s, *vals, rng.choice(["A", "B", "C", "A/B", "n.a."]),
                       rng.choice(["measured", "estimated", "calculated"])))
    head = [[Cell(["Substance"]), Cell(["to air", "kg/year"]), Cell(["to water", "kg/year"]),
             Cell(["to land", "kg/year"]), Cell(["Class"]), Cell(["Method"])]]
    return Table("lrrrll", head, body, title="Releases of the site %s" % rng.choice(TOWNS))


def sparse(rng):
    ncols = rng.randint(6, 10)
    cols = ["W%d" % (i + 1) for i in range(ncols)] if rng.random() < 0.5 else \
        [chr(ord("A") + i) for i in range(ncols)]
    mark = rng.choice(["x", "num", "num"])
    density = rng.choice([0.12, 0.2, 0.3])
    body = []
    names = rng.sample([person(rng) for _ in range(40)], rng.randint(8, 18))
    for n in names:
        vals = []
        for _ in cols:
            if rng.random() < density:
                vals.append("x" if mark == "x" else str(rng.randint(1, 99)))
            else:
                vals.append("")
        if not any(vals):
            vals[rng.randrange(ncols)] = "x" if mark == "x" else "1"
        body.append(_c(n, *vals))
    return Table("l" + ("c" if mark == "x" else "r") * ncols, [_c("Name", *cols)], body,
                 title="Attendance" if mark == "x" else "Hours booked per week")


def pricelist(rng, wrap=True):
    """A number column right before a text column; some descriptions wrap over two lines."""
    body = []
    for _ in range(rng.randint(10, 24)):
        desc = [product(rng)]
        if wrap and rng.random() < 0.25:
            desc.append(rng.choice(["for outdoor use", "sold in packs of %d" % rng.randint(2, 50),
                                    "replaces %s" % sku(rng), "while stocks last",
                                    "made to order"]))
        body.append([Cell(sku(rng)), Cell(str(rng.randint(1, 500))), Cell(desc),
                     Cell(rng.choice(UNITS)), Cell(money(rng, 0.2, 4000))])
    return Table("lrllr", [_c("Code", "Min", "Description", "Unit", "Price")], body,
                 title="Price list %s %d" % (rng.choice(["spring", "autumn", "trade", "retail"]),
                                             rng.randint(2020, 2026)),
                 wrap_cols=[2])


def invoice_items(rng):
    body = []
    total = 0
    for i in range(rng.randint(3, 12)):
        qty = rng.randint(1, 40)
        price = rng.randint(50, 250000)
        total += qty * price
        name = rng.choice(SERVICES) if rng.random() < 0.4 else product(rng)
        body.append(_c(str(i + 1), name, str(qty), rng.choice(UNITS),
                       "{:,.2f}".format(price / 100), "{:,.2f}".format(qty * price / 100)))
    tax = total * rng.choice([7, 10, 19, 20]) // 100
    body.append(_c("", "", "", "", "Subtotal", "{:,.2f}".format(total / 100)))
    body.append(_c("", "", "", "", "Tax", "{:,.2f}".format(tax / 100)))
    body.append(_c("", "", "", "", "Total", "{:,.2f}".format((total + tax) / 100)))
    return Table("rlrlrr", [_c("Pos", "Item", "Qty", "Unit", "Unit price", "Amount")], body)


def options(rng):
    """A manual's option table: the last column wraps over several lines."""
    body = []
    verbs = ["Sets", "Limits", "Enables", "Names", "Chooses", "Turns off"]
    for _ in range(rng.randint(5, 10)):
        name = "--%s-%s" % (rng.choice(["max", "log", "cache", "retry", "output", "input"]),
                            rng.choice(NOUNS))
        typ = rng.choice(["int", "string", "bool", "path", "size"])
        default = {"int": str(rng.randint(0, 64)), "string": '"%s"' % rng.choice(NOUNS),
                   "bool": rng.choice(["true", "false"]), "path": "/var/lib/" + rng.choice(NOUNS),
                   "size": "%d MiB" % rng.choice([1, 4, 16, 64])}[typ]
        desc = ["%s the %s %s." % (rng.choice(verbs), rng.choice(NOUNS),
                                   rng.choice(["limit", "mode", "name", "size", "level"]))]
        for _ in range(rng.choice([0, 1, 1, 2])):
            desc.append(rng.choice(["Applies to every request.", "Read once at start-up.",
                                    "Zero means no limit.", "Ignored in batch mode.",
                                    "Must be an absolute path.", "See the notes below."]))
        body.append([Cell(name), Cell(typ), Cell(default), Cell(desc)])
    return Table("llll", [_c("Option", "Type", "Default", "Description")], body,
                 wrap_cols=[3])


def people(rng):
    body = []
    for _ in range(rng.randint(6, 16)):
        body.append(_c(person(rng), rng.choice(["Sales", "Finance", "Research", "Support",
                                                "Logistics", "Legal", "Design"]),
                       "+%d %d %04d" % (rng.randint(10, 99), rng.randint(100, 999),
                                        rng.randint(0, 9999)),
                       "%s %d" % (rng.choice("ABC"), rng.randint(100, 450))))
    return Table("llll", [_c("Name", "Department", "Telephone", "Room")], body,
                 title="Contacts")


def comparison(rng):
    plans = rng.sample(["Basic", "Standard", "Plus", "Premium", "Team", "Enterprise"], 3)
    body = []
    feats = ["Users", "Storage", "Support", "Backups", "API access", "Custom domain",
             "Reports", "Single sign-on", "Audit log", "Price per month"]
    for f in feats[:rng.randint(6, 10)]:
        if f == "Users":
            vals = [str(rng.choice([1, 3, 5])), str(rng.choice([10, 25])), "unlimited"]
        elif f == "Storage":
            vals = ["%d GB" % rng.choice([5, 10]), "%d GB" % rng.choice([50, 100]), "1 TB"]
        elif f == "Price per month":
            vals = ["%d.00" % rng.choice([0, 5, 9]), "%d.00" % rng.choice([19, 29]),
                    "%d.00" % rng.choice([49, 99])]
        else:
            vals = [rng.choice(["yes", "no", "-"]) for _ in plans]
        body.append(_c(f, *vals))
    return Table("lccc", [_c("Feature", *plans)], body, title="Plans compared")


def measurements(rng):
    """Numbers with different numbers of decimals, lined up on the decimal point."""
    body = []
    for i in range(rng.randint(8, 18)):
        row = ["S-%02d" % (i + 1)]
        for _ in range(3):
            places = rng.choice([0, 1, 2, 3])
            row.append(number(rng, 0, rng.choice([10, 1000, 20000]), places))
        row.append(rng.choice(["ok", "check", "repeat", "ok", "ok"]))
        body.append(_c(*row))
    return Table("lddd" + "l", [_c("Sample", "Mass (g)", "Length (mm)", "Count", "Status")],
                 body, title="Laboratory results")


def budget(rng):
    """Section rows with one label, items indented under them, and totals."""
    body = []
    years = rng.sample(range(2018, 2026), 2)
    years.sort()
    for sec in rng.sample(["Income", "Staff", "Premises", "Equipment", "Services",
                           "Other costs"], rng.randint(2, 4)):
        body.append([Cell(sec, bold=True), Cell(""), Cell(""), Cell("")])
        for a in rng.sample(ACCOUNTS, rng.randint(2, 5)):
            x, y = rng.randint(1000, 900000), rng.randint(1000, 900000)
            body.append(_c(a, grouped(x), grouped(y), percent(rng, -30, 60, 1)))
    return Table("lrrr", [_c("Item", str(years[0]), str(years[1]), "Change")], body,
                 title="Budget %d and %d" % (years[0], years[1]))


def population(rng):
    """Row labels indented by level under the totals they add up to, as statistical offices
    set them."""
    years = sorted(rng.sample(range(2000, 2026), rng.randint(3, 5)))
    groups = [("Men", ["under 18", "18 to 64", "65 and over"]),
              ("Women", ["under 18", "18 to 64", "65 and over"])]
    if rng.random() < 0.5:
        groups.append(("Not stated", []))
    body = []
    base = [rng.randint(20000, 900000) for _ in years]
    body.append([Cell("Total population", bold=True)] + [Cell(grouped(v)) for v in base])
    for name, subs in groups:
        share = rng.uniform(0.3, 0.5)
        body.append([Cell(name, indent=1)] + [Cell(grouped(int(v * share))) for v in base])
        for sub in subs:
            body.append([Cell(sub, indent=2)] +
                        [Cell(grouped(int(v * share * rng.uniform(0.15, 0.45)))) for v in base])
    body.append([Cell("of which born abroad", indent=1)] +
                [Cell(percent(rng, 2, 30, 1)) for _ in years])
    return Table("l" + "r" * len(years), [_c("", *[str(y) for y in years])], body,
                 title="Population of %s by sex and age" % rng.choice(TOWNS),
                 notes=["Persons at the end of the year."])


KINDS = {
    "ledger": ledger, "timeseries": timeseries, "statistics": statistics,
    "emissions": emissions, "sparse": sparse, "pricelist": pricelist,
    "invoice": invoice_items, "options": options, "people": people,
    "comparison": comparison, "measurements": measurements, "budget": budget,
    "population": population,
}
