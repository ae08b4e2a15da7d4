"""What every corpus generator shares: the expected cells of a document, text measurement, and
the made-up content (names, numbers, dates, prose) that the documents are filled with.

All content is invented here from word lists of our own; nothing is taken from other documents.
"""
import json
import random

import cairo

# ---------------------------------------------------------------------------------------------
# Expected cells


class Expected:
    """The cells a reader of a document should get, page by page, row by row.

    A row is a list of cells; a cell is its text ("" for an empty cell, "\\n" between the lines
    of a wrapped cell) and its colspan. A line of running text, a heading or a code line is a
    row of one cell. See README.md for the rules."""

    def __init__(self, kind):
        self.kind = kind
        self.pages = []

    def page(self):
        self.pages.append([])

    def line(self, text):
        self.pages[-1].append([(text, 1)])

    def row(self, cells):
        """cells: texts, or (text, colspan) pairs."""
        self.pages[-1].append([c if isinstance(c, tuple) else (c, 1) for c in cells])

    def rows(self, rows):
        for r in rows:
            self.row(r)

    def write(self, path):
        def cell(c):
            return c[0] if c[1] == 1 else [c[0], c[1]]
        # One row a line: readable, and a diff of two versions shows the rows that changed.
        with open(path, "w", encoding="utf-8") as f:
            f.write('{"kind": %s, "pages": [\n' % json.dumps(self.kind))
            for p, page in enumerate(self.pages):
                rows = [json.dumps([cell(c) for c in row], ensure_ascii=False) for row in page]
                f.write("[\n" + ",\n".join(rows) + ("\n]" if rows else "]")
                        + (",\n" if p < len(self.pages) - 1 else "\n"))
            f.write("]}\n")


def read_expected(path):
    """The pages of an expected-cells file: lists of rows of (text, colspan)."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    pages = []
    for page in data["pages"]:
        pages.append([[(c, 1) if isinstance(c, str) else (c[0], int(c[1])) for c in row]
                      for row in page])
    return data.get("kind", "?"), pages


def odf_head(kind):
    """The start of a flat OpenDocument file of the kind ("spreadsheet", "text")."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document'
            + "".join(' xmlns:%s="urn:oasis:names:tc:opendocument:xmlns:%s"' % (p, n) for p, n in [
                ("office", "office:1.0"), ("style", "style:1.0"), ("text", "text:1.0"),
                ("table", "table:1.0"), ("fo", "xsl-fo-compatible:1.0"),
                ("svg", "svg-compatible:1.0")])
            + ' office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.%s">\n'
            % kind)


# ---------------------------------------------------------------------------------------------
# Text measurement (cairo's toy font API, through fontconfig: the same font files LibreOffice,
# cairo pages and our width estimates use)

_surface = cairo.ImageSurface(cairo.FORMAT_A8, 8, 8)
_ctx = cairo.Context(_surface)
# Unhinted metrics, as in a PDF: hinted ones are whole pixels of this surface.
_options = cairo.FontOptions()
_options.set_hint_metrics(cairo.HINT_METRICS_OFF)
_options.set_hint_style(cairo.HINT_STYLE_NONE)
_ctx.set_font_options(_options)
_cache = {}


def text_width(text, family, size, bold=False, italic=False):
    """Advance width of text in points."""
    key = (text, family, size, bold, italic)
    w = _cache.get(key)
    if w is None:
        _ctx.select_font_face(family,
                              cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
                              cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        _ctx.set_font_size(size)
        w = _ctx.text_extents(text).x_advance
        _cache[key] = w
    return w


def wrap_words(words, width, measure):
    """Greedy line filling: lists of words whose joined text measures at most width."""
    lines, cur = [], []
    for w in words:
        if cur and measure(" ".join(cur + [w])) > width:
            lines.append(cur)
            cur = []
        cur.append(w)
    if cur:
        lines.append(cur)
    return [" ".join(line) for line in lines]


# ---------------------------------------------------------------------------------------------
# Invented content

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
MONTHS_LONG = ["January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December"]

FIRST = ["Ada", "Bram", "Carla", "Dinesh", "Elif", "Femi", "Greta", "Hugo", "Ines", "Jonas",
         "Kaito", "Lena", "Mateo", "Nadia", "Oskar", "Priya", "Quentin", "Rosa", "Sven",
         "Tamsin", "Umar", "Vera", "Wen", "Ximena", "Yusuf", "Zofia"]
LAST = ["Abbott", "Brandt", "Castillo", "Dubois", "Eriksen", "Fischer", "Gallo", "Haddad",
        "Ivanova", "Jensen", "Kowalski", "Lindqvist", "Moreau", "Nakamura", "Okafor", "Petrov",
        "Quist", "Romano", "Schmidt", "Tanaka", "Varga", "Weber", "Yilmaz", "Zeller"]
TOWNS = ["Amberley", "Brookfield", "Castlewick", "Dunmore", "Eastham", "Fairhaven", "Glenrock",
         "Harrowgate", "Ivybridge", "Kingsport", "Larchmont", "Millbrook", "Northwick",
         "Oakridge", "Pinecrest", "Queensbury", "Riverton", "Saltmarsh", "Thornbury",
         "Upton Vale", "Westerly", "Yarrow Point"]
REGIONS = ["North", "North East", "East", "South East", "South", "South West", "West",
           "North West", "Central", "Highlands", "Islands", "Coastal", "Metro"]
ADJ = ["Heavy", "Light", "Compact", "Premium", "Basic", "Stainless", "Galvanised", "Coated",
       "Flexible", "Rigid", "Insulated", "Reinforced", "Portable", "Industrial", "Organic",
       "Recycled", "Waterproof", "Low-voltage", "Double", "Wide"]
NOUNS = ["bracket", "hinge", "valve", "cable", "hose", "panel", "bolt", "washer", "gasket",
         "spring", "filter", "bearing", "switch", "clamp", "pipe", "sensor", "relay", "fuse",
         "pump", "nozzle", "adapter", "coupling", "flange", "rivet", "sleeve", "socket"]
UNITS = ["pcs", "box", "m", "kg", "set", "pair", "roll", "l", "pack"]
SERVICES = ["Consulting", "Installation", "Maintenance visit", "Site survey", "Training day",
            "Design review", "Hosting (monthly)", "Support contract", "Travel expenses",
            "Data migration", "Licence renewal", "Calibration", "Inspection"]
ACCOUNTS = ["Rent", "Salaries", "Utilities", "Insurance", "Office supplies", "Travel",
            "Marketing", "Software", "Repairs", "Bank charges", "Training", "Postage",
            "Telephone", "Legal fees", "Depreciation", "Cleaning", "Catering", "Freight"]
SUBSTANCES = ["Ammonia", "Benzene", "Cadmium", "Carbon monoxide", "Chromium", "Copper",
              "Dichloromethane", "Lead", "Mercury", "Methane", "Nickel", "Nitrogen oxides",
              "Particulates PM10", "Sulphur dioxide", "Toluene", "Zinc", "Arsenic",
              "Formaldehyde", "Xylenes", "Phenol"]
SECTORS = ["Agriculture", "Mining", "Manufacturing", "Energy", "Water supply", "Construction",
           "Retail", "Transport", "Hospitality", "Information", "Finance", "Real estate",
           "Education", "Health", "Public administration", "Arts", "Other services"]

# Prose: sentences made of invented but plausible clauses.
_SUBJ = ["The committee", "Our team", "The new method", "This report", "The survey",
         "Each region", "The budget", "Most customers", "The second phase", "The pilot study",
         "The supplier", "The working group", "Every branch", "The audit", "The system"]
_VERB = ["reviewed", "confirmed", "improved", "measured", "reduced", "compared", "recorded",
         "published", "extended", "replaced", "tested", "summarised", "adjusted", "tracked"]
_OBJ = ["the quarterly figures", "the delivery times", "the cost of materials",
        "the results of the trial", "the share of returns", "the use of energy",
        "the number of visits", "the open requests", "the safety checks", "the price list",
        "the waiting times", "the stock levels", "the staff survey", "the annual targets"]
_TAIL = ["in every month of the year", "for all sites", "before the end of the period",
         "with fewer errors than before", "as the table below shows", "at a lower cost",
         "by about a third", "after the spring review", "for the first time",
         "in close cooperation with the regions", "without further delays",
         "according to plan", "despite the weather", "on a smaller scale"]


def sentence(rng):
    s = "%s %s %s %s." % (rng.choice(_SUBJ), rng.choice(_VERB), rng.choice(_OBJ),
                          rng.choice(_TAIL))
    if rng.random() < 0.3:
        s = s[:-1] + ", and %s %s." % (rng.choice(_VERB), rng.choice(_OBJ))
    return s


def paragraph_words(rng, sentences):
    return " ".join(sentence(rng) for _ in range(sentences)).split()


def person(rng):
    return "%s %s" % (rng.choice(FIRST), rng.choice(LAST))


def product(rng):
    return "%s %s" % (rng.choice(ADJ), rng.choice(NOUNS))


def sku(rng):
    return "%s%s-%04d" % (rng.choice("ABCDEFGHKLMNPRSTVW"), rng.choice("ABCDEFGHKLMNPRSTVW"),
                          rng.randint(0, 9999))


def date_iso(rng, year=None):
    return "%04d-%02d-%02d" % (year or rng.randint(2019, 2025), rng.randint(1, 12),
                               rng.randint(1, 28))


def date_text(rng, style, year=None):
    y, m, d = year or rng.randint(2019, 2025), rng.randint(1, 12), rng.randint(1, 28)
    if style == "iso":
        return "%04d-%02d-%02d" % (y, m, d)
    if style == "dmy":
        return "%02d/%02d/%04d" % (d, m, y)
    if style == "mdy":
        return "%d/%d/%04d" % (m, d, y)
    if style == "dotted":
        return "%02d.%02d.%04d" % (d, m, y)
    return "%d %s %04d" % (d, MONTHS[m - 1], y)


def grouped(n, sep=","):
    """An integer with thousands separators; sep "" gives none."""
    s = "{:,}".format(n)
    return s.replace(",", sep)


def money(rng, lo=1, hi=100000, places=2, sep=",", point="."):
    v = rng.uniform(lo, hi)
    whole, frac = ("%.*f" % (places, v)).split(".") if places else ("%d" % round(v), "")
    whole = grouped(int(whole), sep)
    return whole + (point + frac if places else "")


def number(rng, lo, hi, places=0, sep=","):
    """A number between lo and hi with a fixed number of decimals."""
    v = rng.uniform(lo, hi)
    if places == 0:
        return grouped(int(round(v)), sep)
    s = "%.*f" % (places, v)
    neg = s.startswith("-")
    whole, frac = s.lstrip("-").split(".")
    return ("-" if neg else "") + grouped(int(whole), sep) + "." + frac


def percent(rng, lo=0, hi=100, places=1, space=False):
    return ("%.*f" % (places, rng.uniform(lo, hi))) + (" %" if space else "%")


def pick(rng, seq, n):
    """n distinct items of seq in a random order."""
    return rng.sample(seq, n)


def seeded(name, seed):
    """A random generator of its own for each document: documents stay the same when others
    are added or changed."""
    return random.Random("%s/%d" % (name, seed))
