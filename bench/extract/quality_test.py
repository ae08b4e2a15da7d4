#!/usr/bin/python3
"""The scorer's matching rules, on small hand-made pages."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality  # noqa: E402
from quality import norm, score_page, split_line  # noqa: E402


def rows(*rs):
    """Rows of (text, span) given as texts or (text, span) pairs, positioned."""
    return [quality._positioned([c if isinstance(c, tuple) else (c, 1) for c in r]) for r in rs]


class Normalise(unittest.TestCase):
    def test_table(self):
        for raw, want in [
            ("\ufb01le  name ", "file name"),           # ligature, blanks
            ("1\u00a0234", "1 234"),                     # no-break space
            ("\u22125.0 \u2010 x", "-5.0 - x"),          # minus sign, hyphen
            ("\u201cquoted\u201d it\u2019s", '"quoted" it\'s'),
            ("to air \n\n kg/year", "to air\nkg/year"),  # lines kept, empty ones dropped
            ("soft\u00adhyphen", "softhyphen"),
        ]:
            self.assertEqual(norm(raw), want, raw)


class Baseline(unittest.TestCase):
    def test_split(self):
        self.assertEqual([t for _, _, t in split_line("   Name  Qty   Unit price ")],
                         ["Name", "Qty", "Unit price"])
        self.assertEqual([c for c, _, _ in split_line("a  b  c")], [0, 1, 2])


class Markup(unittest.TestCase):
    def test_cells(self):
        p = quality.Markup()
        p.feed('<document page-count="2"><page number="1"><table><tr><td colspan="2">a<br/>b'
               '</td><td>c &amp; d</td></tr><tr><td></td><td>e</td></tr></table></page>'
               '<page number="2"><table></table></page></document>')
        self.assertEqual(p.pages, [[[(0, 2, "a\nb"), (2, 1, "c & d")],
                                    [(0, 1, ""), (1, 1, "e")]], []])


class Score(unittest.TestCase):
    exp = rows(["Title"], ["Name", "Qty", "Price"], ["Bolts", "10", "1.50"],
               ["Nuts", "", "0.05"])

    def test_cases(self):
        for name, got, exact in [
            ("same", self.exp, 9),
            ("extra rows above and between", rows(["page 3"], ["Title"], ["Name", "Qty", "Price"],
                                                  ["stray"], ["Bolts", "10", "1.50"],
                                                  ["Nuts", "", "0.05"]), 9),
            ("empty cell dropped: later cells move left",
             rows(["Title"], ["Name", "Qty", "Price"], ["Bolts", "10", "1.50"],
                  ["Nuts", "0.05"]), 8),
            ("two columns merged", rows(["Title"], ["Name Qty", "Price"],
                                        ["Bolts 10", "1.50"], ["Nuts", "", "0.05"]), 3),
            ("rows out of order count once", rows(["Title"], ["Bolts", "10", "1.50"],
                                                  ["Name", "Qty", "Price"],
                                                  ["Nuts", "", "0.05"]), 6),
            ("a title given a span", rows([("Title", 3)], ["Name", "Qty", "Price"],
                                          ["Bolts", "10", "1.50"], ["Nuts", "", "0.05"]), 9),
            ("nothing", [], 0),
        ]:
            cells, k, missed = score_page(self.exp, got)
            self.assertEqual((cells, k), (9, exact), name)
            self.assertEqual(len(missed), cells - k, name)

    def test_spans(self):
        exp = rows(["", ("2024", 2)], ["Item", "Q1", "Q2"])
        self.assertEqual(score_page(exp, rows(["", ("2024", 2)], ["Item", "Q1", "Q2"]))[1], 4)
        # A spanning heading must span the same columns.
        self.assertEqual(score_page(exp, rows(["", "2024", ""], ["Item", "Q1", "Q2"]))[1], 3)
        self.assertEqual(score_page(exp, rows(["2024"], ["Item", "Q1", "Q2"]))[1], 3)

    def test_wrapped_cell(self):
        exp = rows(["Code", "Description"], ["A-1", "Rigid cable\nfor outdoor use"])
        self.assertEqual(score_page(exp, rows(["Code", "Description"],
                                              ["A-1", "Rigid cable\nfor outdoor use"]))[1], 4)
        self.assertEqual(score_page(exp, rows(["Code", "Description"], ["A-1", "Rigid cable"],
                                              ["", "for outdoor use"]))[1], 3)
        self.assertEqual(score_page(exp, rows(["Code", "Description"],
                                              ["A-1", "Rigid cable for outdoor use"]))[1], 3)


class Grid(unittest.TestCase):
    def test_read(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.grid")
            with open(path, "w") as f:
                f.write("page 1\n{2}Title|\na|b\npage 2\n")
            kind, pages = quality.read_grid(path)
        self.assertEqual(pages, [[[(0, 2, "Title"), (2, 1, "")], [(0, 1, "a"), (1, 1, "b")]],
                                 []])


if __name__ == "__main__":
    unittest.main()
