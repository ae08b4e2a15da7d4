"""Web pages printed to PDF by headless Chromium, as a user prints a page from a browser:
CSS-styled data tables (zebra stripes, borders or none, numbers set right, header rows of th,
colspans, cells that the browser wraps at narrow widths, a long table whose header row the
browser repeats on every page), encyclopedia articles with an infobox floated beside the prose,
product comparisons, sports results and timetables.

One Chromium runs for all pages, driven over its DevTools pipe (no network port). The browser
lays the text out itself: before printing, a script in the page reads where every word of every
marked element landed (the line boxes of the layout that the print uses, the same widths and
fonts), and the expected cells are made from those lines: a paragraph is as many rows as the
browser gave it lines, a cell's lines are joined by a line break, lines side by side on the same
baseline share a row. Every text of a page is marked: the script fails on text it would miss.
Each page of a document is a section that the browser starts on a new page; the script checks
that a section fits on its page, and a long table's page breaks are found from the measured
rows, the header rows repeated as the browser repeats them.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
from html import escape

from common import (FIRST, LAST, MONTHS, MONTHS_LONG, NOUNS, TOWNS, Expected, person,
                    paragraph_words, seeded, sentence)

PX_PER_MM = 96 / 25.4

# ---------------------------------------------------------------------------------------------
# Chromium over its DevTools pipe


class Browser:
    """One headless Chromium; messages are JSON objects ended by a NUL byte on fds 3 and 4."""

    def __init__(self, profile):
        self.profile = profile
        to_r, self._to_w = os.pipe()
        self._from_r, from_w = os.pipe()

        def fds():
            os.dup2(to_r, 3)
            os.dup2(from_w, 4)
        self.proc = subprocess.Popen(
            ["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--remote-debugging-pipe",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--no-first-run", "--disable-extensions", "--disable-default-apps",
             "--user-data-dir=" + profile, "about:blank"],
            pass_fds=(3, 4), preexec_fn=fds, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self._buf = b""
        self._id = 0

    def call(self, method, params=None, session=None, timeout=120):
        self._id += 1
        msg = {"id": self._id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self._to_w, json.dumps(msg).encode() + b"\0")
        end = time.monotonic() + timeout
        while True:
            while b"\0" not in self._buf:
                if time.monotonic() > end:
                    raise RuntimeError("chromium: no answer to %s" % method)
                chunk = os.read(self._from_r, 1 << 20)
                if not chunk:
                    raise RuntimeError("chromium closed its pipe during %s" % method)
                self._buf += chunk
            raw, self._buf = self._buf.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self._id:
                if "error" in reply:
                    raise RuntimeError("chromium %s: %s" % (method, reply["error"]))
                return reply["result"]

    def tab(self):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        return self.call("Target.attachToTarget", {"targetId": target,
                                                   "flatten": True})["sessionId"]

    def evaluate(self, session, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True}, session)
        if "exceptionDetails" in r:
            raise RuntimeError("chromium script: %s" % json.dumps(r["exceptionDetails"])[:2000])
        return r["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close", timeout=20)
        except (RuntimeError, OSError):
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self._to_w)
        os.close(self._from_r)


# The measuring script. Every element with data-x is read: "lines" (each line box a row of one
# cell), "table" (each tr a row, each td or th a cell of its colspan, its lines joined by "\n"),
# "side" (its children's rows side by side, merged by baseline). A word's place is the box of
# its Range; a word starts a new line where it stands left of the word before it and below it.
MEASURE = r"""
(async () => {
  await document.fonts.ready;
  const covered = new Set();
  function pieces(el) {
    const out = [];
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let space = false;
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      covered.add(n);
      const s = n.data;
      const re = /\S+/g;
      let m, last = 0;
      while ((m = re.exec(s))) {
        const r = document.createRange();
        r.setStart(n, m.index);
        r.setEnd(n, m.index + m[0].length);
        const rects = r.getClientRects();
        if (rects.length) {
          const b = rects[0], e = rects[rects.length - 1];
          out.push({t: m[0], sp: space || m.index > last, l: b.left, r: e.right,
                    top: b.top + scrollY, bot: b.bottom + scrollY});
        }
        space = false;
        last = m.index + m[0].length;
      }
      if (last < s.length) space = true;
    }
    return out;
  }
  function lines(el) {
    const ps = pieces(el), out = [];
    let cur = null;
    for (const p of ps) {
      if (cur && p.top < cur.top + 0.6 * cur.h) {
        cur.text += (p.sp ? " " : "") + p.t;
        if (p.bot - p.top > cur.h) { cur.h = p.bot - p.top; cur.bot = p.bot; cur.top = p.top; }
      } else {
        cur = {text: p.t, bot: p.bot, h: p.bot - p.top, top: p.top, left: p.l};
        out.push(cur);
      }
    }
    return out.map(c => ({text: c.text, bot: c.bot, top: c.top, left: c.left}));
  }
  function units(el) {
    const out = [];
    for (const c of el.children) {
      const x = c.dataset.x;
      if (x === "lines") {
        for (const l of lines(c)) out.push({kind: "line", cells: [[l.text, 1]], bot: l.bot,
                                            top: l.top, left: l.left});
      } else if (x === "table") {
        for (const tr of c.querySelectorAll("tr")) {
          const cells = [];
          let bot = null, top = null, left = null;
          for (const td of tr.children) {
            const ls = lines(td);
            // A section label over a whole row reads as the first column's cell.
            cells.push([ls.map(l => l.text).join("\n"), td.querySelector("[data-label]") ? 1 : td.colSpan || 1]);
            if (ls.length && (bot === null || ls[0].bot > bot)) bot = ls[0].bot;
            if (ls.length && (top === null || ls[0].top < top)) top = ls[0].top;
            const r = td.getBoundingClientRect();
            if (left === null) left = r.left;
          }
          const r = tr.getBoundingClientRect();
          out.push({kind: "row", cells, bot: bot === null ? r.bottom + scrollY : bot,
                    top: r.top + scrollY, rtop: r.top + scrollY, rbot: r.bottom + scrollY,
                    left, head: tr.parentNode.tagName === "THEAD",
                    table: c.dataset.long === "1"});
        }
      } else if (x === "side") {
        out.push({kind: "side", cols: [...c.children].map(units)});
      } else if (x === "skip") {
        for (const t of pieces(c)) {}
      } else {
        out.push(...units(c));
      }
    }
    return out;
  }
  const pages = [];
  for (const sec of document.querySelectorAll("section")) {
    const r = sec.getBoundingClientRect();
    pages.push({top: r.top + scrollY, height: r.height, units: units(sec)});
  }
  const missed = [];
  const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode())
    if (!covered.has(n) && n.data.trim() && n.parentNode.tagName !== "STYLE") missed.push(n.data);
  const wide = [...document.querySelectorAll("section")].some(
    s => s.scrollWidth > s.clientWidth + 1);
  return JSON.stringify({pages, missed, wide});
})()
"""

# ---------------------------------------------------------------------------------------------
# From measured units to expected rows


def merge_side(cols, tol=2.0):
    """Rows of blocks side by side: units of the blocks whose baselines agree share a row."""
    items = []
    for k, units in enumerate(cols):
        for u in flatten(units):
            items.append((u["bot"], k, u))
    items.sort(key=lambda i: (i[0], i[1]))
    rows, cur = [], None
    for bot, k, u in items:
        if cur is not None and bot - cur[0] <= tol and k not in cur[1]:
            cur[1][k] = u
        else:
            cur = (bot, {k: u})
            rows.append(cur)
    # A block without text on a baseline keeps its columns there, empty.
    slots = {k: max(sum(s for _, s in u["cells"]) for u in flatten(units))
             for k, units in enumerate(cols) if units}
    order = sorted(slots, key=lambda k: min(u["left"] for u in flatten(cols[k])))
    out = []
    for bot, parts in rows:
        cells = []
        for k in order:
            cells += parts[k]["cells"] if k in parts else [("", 1)] * slots[k]
        while cells and not cells[-1][0]:
            cells.pop()
        out.append({"kind": "merged", "cells": cells, "bot": bot,
                    "left": min(u["left"] for u in parts.values())})
    return out


def flatten(units):
    out = []
    for u in units:
        if u["kind"] == "side":
            out += merge_side(u["cols"])
        else:
            out.append(u)
    return out


def page_rows(page, content_h):
    """The expected pages of one section: one page, or several where a long table runs over
    (its head rows repeated at the top of each further page)."""
    units = flatten(page["units"])
    if page["height"] <= content_h - 4:
        return [[u["cells"] for u in units]]
    top = page["top"]
    head = [u for u in units if u["kind"] == "row" and u.get("head") and u.get("table")]
    head_h = (max(u["rbot"] for u in head) - min(u["rtop"] for u in head)) if head else 0.0
    pages, cur, offset = [], [], top
    for u in units:
        bottom = u.get("rbot", u["bot"] + 2)
        if bottom - offset > content_h:
            if u.get("head") or not u.get("table"):
                raise Overflow("a section overflows its page outside a long table")
            pages.append(cur)
            # The next page starts with the repeated head rows, then this row.
            cur = [h["cells"] for h in head]
            offset = u.get("rtop", u["top"]) - head_h
            if u.get("rbot", 0) - offset > content_h - 6:
                raise Overflow("a row of a long table is taller than a page")
        elif bottom - offset > content_h - 6:
            raise Overflow("close")
        cur.append(u["cells"])
    pages.append(cur)
    return pages


class Overflow(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The documents: each returns (html body sections, css) from its random generator


def sample_font(rng):
    return rng.choice(["'Liberation Sans', sans-serif", "'DejaVu Sans', sans-serif",
                       "'Open Sans', sans-serif", "'Liberation Serif', serif",
                       "'DejaVu Serif', serif", "Carlito, sans-serif", "sans-serif", "serif"])


class Html:
    """The sections (pages) of a document and their elements."""

    def __init__(self, rng):
        self.rng = rng
        self.sections = []

    def section(self):
        self.sections.append([])

    def add(self, s):
        self.sections[-1].append(s)

    def lines(self, tag, text, cls="", raw=False):
        self.add('<%s data-x="lines"%s>%s</%s>' % (tag, ' class="%s"' % cls if cls else "",
                                                  text if raw else escape(text), tag))

    def para(self, n=None):
        self.lines("p", " ".join(paragraph_words(self.rng, n or self.rng.randint(2, 4))))


def table_html(head, body, cls="", aligns=None, attrs="", long=False, caption=None):
    """head, body: rows of cells; a cell is text or (text, colspan) or (text, colspan, align);
    texts are HTML already."""
    out = ['<table data-x="table"%s%s%s>' % (' class="%s"' % cls if cls else "",
                                            ' data-long="1"' if long else "", attrs)]
    for part, rows, tag in (("thead", head, "th"), ("tbody", body, "td")):
        if not rows:
            continue
        out.append("<%s>" % part)
        for row in rows:
            cells, col = [], 0
            for c in row:
                text, span, al = (c, 1, None) if isinstance(c, str) else (tuple(c) + (None,))[:3]
                a = al or (aligns[col] if aligns and span == 1 else None)
                out.append("")
                cells.append("<%s%s%s>%s</%s>" % (
                    tag, ' colspan="%d"' % span if span > 1 else "",
                    ' class="%s"' % {"r": "num", "c": "mid", "l": "txt"}[a] if a else "",
                    text, tag))
                col += span
            out.append("<tr>%s</tr>" % "".join(cells))
        out.append("</%s>" % part)
    out.append("</table>")
    return "\n".join(o for o in out if o)


# Data table pages: statistics of towns, staff lists, orders, with CSS of several looks.

def data_tables(rng, doc):
    look = rng.choice(["zebra", "grid", "plain", "lined"])
    pad = rng.choice([2, 3, 4, 6, 8])
    css = {
        "zebra": "tbody tr:nth-child(even) td { background: #eef2f7; } th { background: #345;"
                 " color: #fff; }",
        "grid": "table { border-collapse: collapse; } td, th { border: 1px solid #888; }",
        "plain": "th { border-bottom: 2px solid #000; }",
        "lined": "table { border-collapse: collapse; } tr { border-bottom: 1px solid #ccc; }"
                 " thead tr { border-bottom: 2px solid #333; }",
    }[look]
    css += " td, th { padding: %dpx %dpx; } th { text-align: left; }" % (
        max(1, pad // 2), pad)
    doc.section()
    doc.lines("h1", rng.choice(["Regional figures", "Service statistics", "Orders and returns",
                                "Annual indicators"]) + " %d" % rng.randint(2019, 2025))
    doc.para()
    # A table with a two-level header: a spanning group heading over number columns.
    years = sorted(rng.sample(range(2016, 2026), 2))
    metrics = rng.sample(["Households", "Residents", "Jobs", "Firms", "Schools", "Doctors"], 2)
    head = [["", (metrics[0], 2, "c"), (metrics[1], 2, "c"), ""],
            ["Town"] + [str(y) for y in years] * 2 + ["Change"]]
    head[1] = [(h, 1, "l" if i == 0 else "r") for i, h in enumerate(head[1])]
    body = []
    sep = rng.choice([",", "\u202f", "."])
    for town in rng.sample(TOWNS, rng.randint(6, 12)):
        vals = [rng.randint(800, 250000) for _ in range(4)]
        ch = 100.0 * (vals[1] - vals[0]) / vals[0]
        cells = [escape(town)] + ["{:,}".format(v).replace(",", sep) for v in vals]
        cells.append(("%+.1f %%" % ch).replace("-", "\u2212") if rng.random() < 0.5
                     else "%.1f%%" % ch)
        body.append(cells)
    doc.lines("h2", "Table 1. %s and %s by town" % (metrics[0], metrics[1].lower()))
    doc.add(table_html(head, body, aligns="lrrrrr"))
    doc.para(1)
    # Narrow table with wrapped text: the browser breaks the long cells.
    width = rng.choice([60, 70, 80, 100])
    rows = []
    for i in range(rng.randint(4, 8)):
        rows.append([str(1000 + rng.randint(0, 8999)), escape(person(rng)),
                     escape(" ".join(sentence(rng).split()[:rng.randint(5, 14)])),
                     rng.choice(["open", "closed", "waiting", "in progress"]),
                     "%d.%02d.%d" % (rng.randint(1, 28), rng.randint(1, 12),
                                     rng.randint(2022, 2025))])
    doc.lines("h2", "Table 2. Open requests")
    doc.add(table_html([["No.", "Requested by", "Subject", "Status", "Date"]], rows,
                       aligns="rllll", attrs=' style="width: %d%%"' % width))
    if rng.random() < 0.6:
        doc.para(1)
    # A long table on pages of its own: the browser repeats the head row on each page.
    doc.section()
    doc.lines("h2", "Table 3. Deliveries by day")
    cur = rng.choice(["EUR", "USD", "GBP", "CHF"])
    rows = []
    day = rng.randint(1, 200)
    for i in range(rng.randint(40, 70)):
        day += rng.randint(0, 2)
        m = min(11, day // 30)
        rows.append(["%d %s" % (day % 28 + 1, MONTHS[m]), escape(rng.choice(TOWNS)),
                     str(rng.randint(1, 400)), "{:,.2f}".format(rng.uniform(5, 90000)),
                     rng.choice(["road", "rail", "air", "sea", "courier"])])
    doc.add(table_html([["Date", "Destination", "Parcels", "Value (%s)" % cur, "Mode"]],
                       rows, aligns="llrrl", long=True))
    return css


# Encyclopedia article: an infobox floated right of the prose, on the prose's line grid.

def article(rng, doc, lh):
    place = rng.choice(TOWNS)
    doc.section()
    doc.lines("h1", place)
    doc.lines("p", "From the free encyclopedia of invented places", cls="sub")
    facts = [("Country", rng.choice(["Norland", "Vestria", "Ostmark", "Sudavia"])),
             ("Region", rng.choice(["Upper Vale", "Lakeland", "The Marches", "Coast"])),
             ("Founded", str(rng.randint(900, 1890))),
             ("Area", "%.1f km\u00b2" % rng.uniform(4, 900)),
             ("Elevation", "%d m" % rng.randint(2, 1900)),
             ("Population (%d)" % rng.randint(2015, 2024), "{:,}".format(rng.randint(900, 900000))),
             ("Density", "%d/km\u00b2" % rng.randint(10, 4000)),
             ("Time zone", "UTC+%d" % rng.randint(0, 3)),
             ("Postal code", "%d" % rng.randint(10000, 99999)),
             ("Mayor", person(rng))]
    facts = facts[:rng.randint(6, len(facts))]
    box = ['<table data-x="table" class="infobox">', '<thead><tr><th colspan="2">%s</th></tr>'
           '</thead><tbody>' % escape(place)]
    for k, v in facts:
        box.append("<tr><th>%s</th><td>%s</td></tr>" % (escape(k), escape(v)))
    box.append("</tbody></table>")
    paras = ['<p data-x="lines">%s</p>' % escape(" ".join(paragraph_words(rng, rng.randint(3, 5))))
             for _ in range(rng.randint(2, 3))]
    doc.add('<div data-x="side" class="lead"><div class="box">%s</div><div class="prose">%s'
            '</div></div>' % ("\n".join(box), "\n".join(paras)))
    doc.lines("h2", "Climate")
    doc.para(2)
    head = [["Month"] + MONTHS[:12] + ["Year"]]
    body = []
    base = rng.uniform(-8, 12)
    for name, f in (("Mean high (\u00b0C)", 1.0), ("Mean low (\u00b0C)", 0.6),
                    ("Rain (mm)", None)):
        vals = []
        for m in range(12):
            if f is None:
                vals.append(str(rng.randint(8, 160)))
            else:
                v = base * f + 10 * f * (1 - abs(m - 6.5) / 6.5) + rng.uniform(-1, 1)
                vals.append(("%.1f" % v).replace("-", "\u2212"))
        vals.append(str(sum(int(v) for v in vals)) if f is None else
                    ("%.1f" % (sum(float(v.replace("\u2212", "-")) for v in vals) / 12))
                    .replace("-", "\u2212"))
        body.append([escape(name)] + vals)
    doc.add(table_html(head, body, cls="wikitable climate", aligns="l" + "r" * 13))
    doc.lines("h2", "Population")
    rows, prev = [], None
    for y in sorted(rng.sample(range(1900, 2024), rng.randint(5, 9))):
        pop = rng.randint(1000, 500000)
        ch = "" if prev is None else "%+.1f%%" % (100.0 * (pop - prev) / prev)
        rows.append([str(y), "{:,}".format(pop), ch.replace("-", "\u2212")])
        prev = pop
    note = rng.randint(1, 9)
    rows[-1][0] += "<sup>[%d]</sup>" % note
    doc.add(table_html([["Year", "Pop.", "\u00b1%"]], rows, cls="wikitable", aligns="rrr"))
    doc.lines("p", "[%d] Estimate of the statistical office." % note, cls="small")
    css = (".lead { display: flow-root; } .box { float: right; margin: 0 0 0 16px; }"
           " .prose { float: none; } .infobox { border-collapse: collapse; line-height: %dpx;"
           " margin: 0; font-size: 1em;"
           " background: #f8f9fa; } .infobox th, .infobox td { padding: 0 6px; text-align: left;"
           " vertical-align: top; } .infobox thead th { text-align: center; }"
           " .lead p { margin: 0 0 %dpx; line-height: %dpx; }"
           " .wikitable { border-collapse: collapse; margin: 6px 0; }"
           " .wikitable td, .wikitable th { border: 1px solid #a2a9b1; padding: 2px 5px; }"
           " .wikitable th { background: #eaecf0; } .sub { font-size: 85%%; color: #555; }"
           " .small { font-size: 85%%; }" % (lh, lh, lh))
    # The float sits beside the paragraphs: the lead block's first lines are side by side.
    return css


# Product comparison: plans or devices side by side, group rows spanning the table.

def comparison(rng, doc):
    doc.section()
    kind = rng.choice(["laptops", "phones", "routers", "vacuum cleaners"])
    doc.lines("h1", "Compare %s" % kind)
    doc.para(1)
    n = rng.randint(3, 5)
    names = ["%s %s%d" % (rng.choice(["Arko", "Belta", "Corvo", "Dymo", "Elto", "Faro"]),
                          rng.choice("AXSZ"), rng.randint(10, 99)) for _ in range(n)]
    groups = [("General", [("Price", lambda: "%s%d.%02d" % (rng.choice(["$", "\u20ac", "\u00a3"]),
                                                              rng.randint(49, 2400),
                                                              rng.choice([0, 49, 95, 99]))),
                           ("Weight", lambda: "%d g" % rng.randint(90, 3200)),
                           ("Colours", lambda: ", ".join(rng.sample(["black", "white", "red",
                                                                     "blue", "grey"], 2)))]),
              ("Features", [("Wireless", lambda: rng.choice(["\u2713", "\u2717", "\u2713"])),
                            ("Battery", lambda: rng.choice(["%d h" % rng.randint(4, 30),
                                                            "\u2013", "n/a"])),
                            ("Warranty", lambda: "%d years" % rng.randint(1, 5)),
                            ("Rating", lambda: "%.1f / 5" % rng.uniform(2.5, 5))]),
              ("In the box", [("Charger", lambda: rng.choice(["yes", "no"])),
                              ("Manual", lambda: rng.choice(["printed", "online"]))])]
    body = []
    for g, feats in groups:
        body.append([('<b data-label="1">%s</b>' % g, n + 1, "l")])
        for f, make in feats:
            body.append([escape(f)] + [escape(make()) for _ in range(n)])
    style = rng.choice(["cards", "grid"])
    doc.add(table_html([[""] + [(escape(x), 1, "c") for x in names]], body,
                       cls="cmp " + style, aligns="l" + "c" * n))
    doc.para(1)
    css = (".cmp { border-collapse: collapse; width: %d%%; } .cmp td, .cmp th { padding: 4px"
           " 8px; } .cmp.grid td, .cmp.grid th { border: 1px solid #bbb; } .cmp.cards tbody"
           " tr:nth-child(odd) { background: #f3f3f3; } .cmp td:first-child { font-weight:"
           " 600; }" % rng.choice([70, 85, 100]))
    return css


# Sports results: a league table (narrow number columns) and match results.

def sports(rng, doc):
    doc.section()
    league = rng.choice(["Northern League", "County Cup", "Division Two", "Premier Shield"])
    doc.lines("h1", "%s %d/%02d" % (league, rng.randint(2015, 2024), rng.randint(16, 25)))
    teams = ["%s %s" % (t, rng.choice(["United", "City", "Rovers", "Athletic", "FC", "Town",
                                       "Wanderers"])) for t in rng.sample(TOWNS, rng.randint(8, 14))]
    played = rng.randint(18, 34)
    rows = []
    for t in teams:
        w = rng.randint(0, played)
        d = rng.randint(0, played - w)
        lost = played - w - d
        gf, ga = rng.randint(10, 80), rng.randint(10, 80)
        rows.append((3 * w + d, gf - ga, t, w, d, lost, gf, ga))
    rows.sort(key=lambda r: (-r[0], -r[1]))
    body = []
    for i, (pts, gd, t, w, d, lost, gf, ga) in enumerate(rows):
        body.append([str(i + 1), escape(t), str(played), str(w), str(d), str(lost), str(gf),
                     str(ga), ("%+d" % gd).replace("-", "\u2212") if gd else "0",
                     "<b>%d</b>" % pts])
    doc.lines("h2", "Table")
    doc.add(table_html([["Pos", "Team", "Pld", "W", "D", "L", "GF", "GA", "GD", "Pts"]], body,
                       cls="league", aligns="rlrrrrrrrr"))
    doc.lines("h2", "Results of round %d" % rng.randint(2, 30))
    res = []
    for _ in range(rng.randint(4, 7)):
        a, b = rng.sample(teams, 2)
        res.append([escape(a), "%d\u2013%d" % (rng.randint(0, 5), rng.randint(0, 5)),
                    escape(b), "%d:%02d" % (rng.randint(12, 20), rng.choice([0, 15, 30, 45])),
                    "{:,}".format(rng.randint(300, 60000))])
    doc.add(table_html([[("Home", 1, "r"), ("", 1, "c"), "Away", "Kick-off",
                         ("Attendance", 1, "r")]], res, cls="results", aligns="rclrr"))
    doc.lines("p", "Pld: played, W: won, D: drawn, L: lost, GF/GA: goals for and against.",
              cls="small")
    gap = rng.choice([2, 3, 4, 6])
    return (".league, .results { border-collapse: collapse; } .league td, .league th,"
            " .results td, .results th { padding: 1px %dpx; } .league tbody tr:nth-child(-n+%d)"
            " { background: #dfd; } .league th { border-bottom: 1px solid #000; }"
            " .small { font-size: 85%%; }" % (gap, rng.randint(1, 4)))


# Timetable: stops down the side, departures across; "|" where a train passes, "–" where
# it does not run.

def timetable(rng, doc):
    doc.section()
    line = "%s %d" % (rng.choice(["Line", "Route", "Service"]), rng.randint(1, 99))
    stops = rng.sample(TOWNS, rng.randint(7, 12))
    doc.lines("h1", "%s: %s \u2013 %s" % (line, stops[0], stops[-1]))
    doc.lines("p", "Valid from %d %s %d. Monday to Friday." % (
        rng.randint(1, 28), MONTHS_LONG[rng.randint(0, 11)], rng.randint(2023, 2026)))
    n = rng.randint(6, 11)
    trips = []
    starts = sorted(rng.randint(5 * 60, 20 * 60) for _ in range(n))
    for j in range(n):
        t = starts[j]
        col = []
        for i in range(len(stops)):
            t += rng.randint(3, 14)
            r = rng.random()
            col.append("|" if 0 < i < len(stops) - 1 and r < 0.1 else
                       "\u2013" if r < 0.14 else "%02d:%02d" % (t // 60 % 24, t % 60))
        trips.append(col)
    head = [["Stop"] + [("%d%s" % (100 + 2 * j, "*" if rng.random() < 0.2 else ""), 1, "r")
                        for j in range(n)]]
    body = [[escape(s) + (" (arr.)" if i == len(stops) - 1 else "")] +
            [trips[j][i] for j in range(n)] for i, s in enumerate(stops)]
    doc.add(table_html(head, body, cls="tt", aligns="l" + "r" * n))
    doc.lines("p", "* runs on school days only. | passes without stopping. \u2013 does not"
              " call.", cls="small")
    return (".tt { border-collapse: collapse; font-variant-numeric: tabular-nums; }"
            " .tt td, .tt th { padding: 1px %dpx; } .tt tbody tr:nth-child(even)"
            " { background: #f0f0f0; } .small { font-size: 85%%; }" % rng.choice([2, 3, 5]))


KINDS = {"data": lambda rng, doc, lh: data_tables(rng, doc), "wiki": article,
         "compare": lambda rng, doc, lh: comparison(rng, doc) + sports(rng, doc),
         "timetable": lambda rng, doc, lh: timetable(rng, doc) + sports(rng, doc)}


def source(name, seed):
    """The document's sections (lists of elements), a function that makes its HTML from them,
    and its page content height in CSS pixels."""
    rng = seeded(name, seed)
    kind = name.split("-")[1]
    size = rng.choice([11, 12, 13, 14, 15, 16])
    lh = int(size * rng.choice([1.3, 1.4, 1.5]) + 0.5)
    paper, (pw, ph) = rng.choice([("A4", (210, 297)), ("letter", (215.9, 279.4))])
    margin = rng.choice([12, 15, 20, 25])
    doc = Html(rng)
    css = KINDS[kind](rng, doc, lh)
    width = pw - 2 * margin
    page_css = ("@page { size: %s; margin: %dmm; } html, body { margin: 0; padding: 0; }"
                " body { width: %.2fmm; font-family: %s; font-size: %dpx; line-height: %dpx; }"
                " section { break-after: page; display: flow-root; } section:last-child"
                " { break-after: auto; } section > :first-child { margin-top: 0; }"
                " h1 { font-size: 1.6em; line-height: 1.3; margin: 0 0 0.4em; }"
                " h2 { font-size: 1.2em; line-height: 1.3; margin: 0.8em 0 0.3em; }"
                " p { margin: 0 0 0.6em; } td.num, th.num { text-align: right; }"
                " td.mid, th.mid { text-align: center; } td.txt, th.txt { text-align: left; }"
                " table { margin: 0.4em 0 0.8em; font-size: %s; }"
                " tr { break-inside: avoid; }"
                % (paper, margin, width, sample_font(rng), size, lh,
                   rng.choice(["1em", "0.9em", "0.85em"])))

    def html(sections):
        body = "\n".join("<section>\n%s\n</section>" % "\n".join(s) for s in sections)
        return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>%s</title>'
                "\n<style>%s %s</style></head>\n<body>\n%s\n</body></html>\n"
                % (escape(name), page_css, css, body))
    return doc.sections, html, (ph - 2 * margin) * PX_PER_MM


DOCS = [("chrome-data", 4), ("chrome-wiki", 4), ("chrome-compare", 3), ("chrome-timetable", 3)]


def names(only=""):
    return ["%s-%d" % (p, i) for p, n in DOCS for i in range(n)
            if ("%s-%d" % (p, i)).startswith(only)]


def measure(browser, session, name, sections, html, content_h, path):
    """Loads the page and reads its expected cells. A section too long for its page loses its
    last element; a long table whose row would end right at a page's end moves down a little.
    Both are tried again until the page is clear."""
    for attempt in range(12):
        with open(path, "w", encoding="utf-8") as f:
            f.write(html(sections))
        browser.call("Emulation.setEmulatedMedia", {"media": "print"}, session)
        browser.call("Page.navigate", {"url": "file://" + os.path.abspath(path)}, session)
        for _ in range(500):
            if browser.evaluate(session, "document.readyState") == "complete":
                break
            time.sleep(0.01)
        got = json.loads(browser.evaluate(session, MEASURE))
        if got["wide"]:
            raise RuntimeError("%s: wider than the page" % name)
        if got["missed"]:
            raise RuntimeError("%s: text outside the marked elements: %r"
                               % (name, got["missed"][:5]))
        exp = Expected(name.rsplit("-", 1)[0])
        retry = False
        for k, page in enumerate(got["pages"]):
            try:
                rows = page_rows(page, content_h)
            except Overflow as e:
                retry = True
                if e.args[0] == "close":
                    sections[k].insert(0, '<div style="height: 9px"></div>')
                elif len(sections[k]) > 2:
                    sections[k].pop()
                else:
                    raise RuntimeError("%s: page %d does not fit" % (name, k + 1))
                continue
            for p in rows:
                exp.page()
                for r in p:
                    exp.row([(t, s) for t, s in r])
        if not retry:
            return exp
    raise RuntimeError("%s: no layout that fits its pages" % name)


def generate(src_dir, out, seed, only=""):
    """Writes every page's HTML into src_dir and its PDF and expected cells into out; one
    Chromium prints them all. Returns the PDF paths."""
    todo = names(only)
    if not todo:
        return []
    profile = tempfile.mkdtemp(prefix="chrome-profile-", dir=src_dir)
    browser = Browser(profile)
    pdfs = []
    try:
        session = browser.tab()
        for name in todo:
            sections, html, content_h = source(name, seed)
            exp = measure(browser, session, name, sections, html, content_h,
                          os.path.join(src_dir, name + ".html"))
            pdf = browser.call("Page.printToPDF", {"printBackground": True,
                                                   "preferCSSPageSize": True}, session)
            path = os.path.join(out, name + ".pdf")
            with open(path, "wb") as f:
                f.write(base64.b64decode(pdf["data"]))
            exp.write(os.path.join(out, name + ".json"))
            pdfs.append(path)
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    return pdfs
