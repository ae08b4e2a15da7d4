#!/usr/bin/python3
"""End-to-end cases of xlsxforge: runs the program on markup and reads the workbook back.

    /usr/bin/python3 check_workbook.py XLSXFORGE SINGLE_SHEET_NAME

Each case is a row of CASES: arguments, markup on standard input, the exit status, and checks of
the standard error and of the workbook (read with openpyxl, the archive with zipfile and
`unzip -t`). Prints one line per failed check and exits 1 if any failed.
"""
import io
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import openpyxl

XLSXFORGE = sys.argv[1]
SHEET = sys.argv[2]
NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
LOG = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$")
ONE_LINE = 14.214749999999999
TWO_LINES = 28.429499999999997
THREE_LINES = 42.64425

failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {str(detail)[:400]}")


def run(args, markup):
    p = subprocess.run([XLSXFORGE] + args, input=markup.encode(), capture_output=True, timeout=60)
    lines = p.stderr.decode().splitlines()
    messages = []
    for line in lines:
        m = LOG.match(line)
        messages.append(m.group(1) if m else "UNFORMATTED " + line)
    return p.returncode, p.stdout, messages


def table(*rows):
    return "<table>" + "".join("<tr>" + "".join(f"<td>{c}</td>" for c in r) + "</tr>" for r in rows) + "</table>"


def document(*tables):
    pages = "".join(f'<page number="{i + 1}">\n{t}\n</page>\n' for i, t in enumerate(tables))
    return f'<document page-count="{len(tables)}">\n{pages}</document>\n'


def values(ws, data, position=1):
    """The cell values, one list per row of the sheet part (openpyxl skips trailing rows that
    hold no cell)."""
    rows = part(data, f"xl/worksheets/sheet{position}.xml").findall("m:sheetData/m:row", NS)
    width = max([ws.max_column] + [len(r) for r in rows])
    return [[ws.cell(row=r + 1, column=c + 1).value for c in range(width)] if len(rows[r]) else []
            for r in range(len(rows))]


def part(data, name):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return ET.fromstring(z.read(name))


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n) for n in z.namelist()}


# The log line of a conversion that stopped before the end of the document.
STOPPED = "Stopped reading the markup early, writing what came before: "

THREE = document(table(["a", "1"], ["b", "2"]), table(["c", "3"], ["d", "4"]), table(["e", "5"], ["f", "6"]))


def single_three_tables(name, wb, data):
    check(name, wb.sheetnames == [SHEET], wb.sheetnames)
    ws = wb.worksheets[0]
    v = values(ws, data)
    check(name, v == [["a", 1], ["b", 2], [], ["c", 3], ["d", 4], [], ["e", 5], ["f", 6], []], v)
    for r in range(1, 10):
        check(name + " height", ws.row_dimensions[r].height == ONE_LINE, (r, ws.row_dimensions[r].height))
    ref = part(data, "xl/worksheets/sheet1.xml").find("m:dimension", NS).get("ref")
    check(name + " dimension", ref == "A1:B9", ref)


def multiple_three_tables(name, wb, data):
    check(name, wb.sheetnames == ["Page 1", "Page 2", "Page 3"], wb.sheetnames)
    selected = [ws.sheet_view.tabSelected for ws in wb.worksheets]
    check(name + " selected", selected == [True, False, False], selected)
    check(name + " active", wb.active.title == "Page 1", wb.active.title)
    for i, ws in enumerate(wb.worksheets):
        v = values(ws, data, i + 1)
        check(name, v == [["ace"[i], 2 * i + 1], ["bdf"[i], 2 * i + 2], []], v)
    sheets = [s.get("name") for s in part(data, "xl/workbook.xml").iterfind("m:sheets/m:sheet", NS)]
    check(name + " order", sheets == ["Page 1", "Page 2", "Page 3"], sheets)


def spans(name, wb, data):
    ws = wb.worksheets[0]
    merges = sorted(str(r) for r in ws.merged_cells.ranges)
    check(name, merges == ["A1:C1", "B2:C2"], merges)
    v = values(ws, data)
    check(name, v == [["wide", None, None, "next"], ["x", "y", None, None], []], v)
    cells = part(data, "xl/worksheets/sheet1.xml").find("m:sheetData/m:row", NS)
    b1 = cells[1]
    check(name + " covered cell", b1.get("t") == "s" and b1.find("m:v", NS) is None, ET.tostring(b1))
    widths = {k: d.width for k, d in ws.column_dimensions.items()}
    # "x" (887 units) is the only measured cell of A, "y" spans B and C, which hold nothing else
    # measured; D holds "next" (3668 units) and an empty cell.
    check(name + " widths", widths == {"A": 887 * 1.15 / 1038 + 0.7, "B": 2, "C": 2, "D": 3668 * 1.15 / 1038 + 0.7},
          widths)


def widths(name, wb, data):
    ws = wb.worksheets[0]
    w = {k: d.width for k, d in ws.column_dimensions.items()}
    check(name, w["A"] == 0.7, w)                      # only empty cells
    check(name, w["B"] == 5 * 1038 * 1.15 / 1038 + 0.7, w)  # 12345: about 6.45
    check(name, w["C"] == w["D"], w)                   # abc<br/>def like abcdef
    check(name, w["E"] == 2, w)                        # only a spanning cell measured nothing
    check(name, sorted(w) == ["A", "B", "C", "D", "E", "F"], w)
    cols = part(data, "xl/worksheets/sheet1.xml").findall("m:cols/m:col", NS)
    check(name + " one column each", [(c.get("min"), c.get("max")) for c in cols] ==
          [(str(i), str(i)) for i in range(1, 7)], [c.attrib for c in cols])


def heights(name, wb, data):
    ws = wb.worksheets[0]
    h = [ws.row_dimensions[r].height for r in (1, 2, 3, 4)]
    check(name, h == [THREE_LINES, TWO_LINES, ONE_LINE, ONE_LINE], h)
    rows = part(data, "xl/worksheets/sheet1.xml").findall("m:sheetData/m:row", NS)
    check(name, [r.get("ht") for r in rows] == ["42.64425", "28.429499999999997", "14.214749999999999",
                                                 "14.214749999999999"], [r.attrib for r in rows])
    check(name, all(r.get("customHeight") in ("1", "true") for r in rows), [r.attrib for r in rows])
    v = values(ws, data)
    check(name + " text", v == [["a\nb\nc"], ["x\ny"], ["one two"], []], v)


def typing(name, wb, data):
    ws = wb.worksheets[0]
    got = [(c.value, c.data_type, c.number_format) for c in next(ws.iter_rows())]
    want = [
        (7, "n", "000"), (1234, "n", "#,##0"), (0.12, "n", "0%"), (5, "n", "$0"), (5.25, "n", "0.00€"),
        (0.5700000000000001, "n", "0%"), (-0.0, "n", "0"), ("+5", "s", "General"), ("1e400", "s", "General"),
        (1.5e10, "n", "0.0E+0"), ("12,34", "s", "General"), (0.5, "n", "0.0"), (1.5, "n", "0.0"),
    ]
    check(name, got == want, got)
    cells = part(data, "xl/worksheets/sheet1.xml").find("m:sheetData/m:row", NS)
    texts = [c.findtext("m:v", None, NS) for c in cells]
    check(name + " value texts", texts[5] == "0.5700000000000001" and texts[6] == "-0" and texts[9] == "15000000000",
          texts)
    # Cell formats: the default first, one per distinct code in order of first use; 0.0 is the
    # second custom code (after 000), so it gets 165 and both 0.0 cells share one format.
    styles = part(data, "xl/styles.xml")
    fmts = {int(f.get("numFmtId")): f.get("formatCode") for f in styles.iterfind("m:numFmts/m:numFmt", NS)}
    check(name + " numFmts", fmts == {164: "000", 165: "$0", 166: "0.00€", 167: "0.0E+0", 168: "0.0"}, fmts)
    xfs = [int(x.get("numFmtId")) for x in styles.iterfind("m:cellXfs/m:xf", NS)]
    check(name + " cellXfs", xfs == [0, 164, 3, 9, 165, 166, 1, 167, 168], xfs)
    check(name + " shared 0.0", cells[11].get("s") == cells[12].get("s"), [c.attrib for c in cells])


def first_custom(name, wb, data):
    styles = part(data, "xl/styles.xml")
    fmts = {int(f.get("numFmtId")): f.get("formatCode") for f in styles.iterfind("m:numFmts/m:numFmt", NS)}
    check(name, fmts == {164: "0.0"}, fmts)
    cells = part(data, "xl/worksheets/sheet1.xml").find("m:sheetData/m:row", NS)
    check(name, cells[0].get("s") == cells[1].get("s") == "1", [c.attrib for c in cells])


def shared_strings(name, wb, data):
    sst = part(data, "xl/sharedStrings.xml")
    texts = ["".join(t.itertext()) for t in sst.iterfind("m:si", NS)]
    # As stored: a literal "_x0041_" and a control character in the escaped form of SpreadsheetML.
    check(name, texts == ["same", "other", " padded ", "a & <b>", "_x005F_x0041_", "ctl_x0001_"], texts)
    check(name, sst.get("count") == sst.get("uniqueCount") == "6", sst.attrib)
    v = values(wb.worksheets[0], data)
    check(name + " read back", v[0] == ["same", "other", "same", None], v)
    check(name + " read back", v[1][:3] == [" padded ", "a & <b>", "_x0041_"], v)


def cut_mid_table(name, wb, data):
    ws = wb.worksheets[0]
    v = values(ws, data)
    check(name, v == [["done", None], [], ["half", "way"], []], v)
    h = [ws.row_dimensions[r].height for r in (1, 2, 3, 4)]
    # The first table's rows keep their heights; the open table's rows have none.
    check(name + " heights", h == [ONE_LINE, ONE_LINE, None, None], h)
    w = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
    check(name + " widths", sorted(w) == ["A"], w)


def exception_inside(name, wb, data):
    v = values(wb.worksheets[0], data)
    check(name, v == [["kept"], []], v)
    check(name, wb.sheetnames == ["Page 1"], wb.sheetnames)


def exception_after(name, wb, data):
    check(name, wb.sheetnames == ["Page 1", "Page 2"], wb.sheetnames)


def too_wide(name, wb, data):
    v = values(wb.worksheets[0], data)
    check(name, v == [["before", "x"], ["a", None]], v)


CASES = [
    # name, arguments, markup, status, stderr messages (None: not checked), workbook check
    ("single: three tables", ["single"], THREE, 0, [], single_three_tables),
    ("multiple: three tables", ["multiple"], THREE, 0, [], multiple_three_tables),
    ("spans", ["multiple"], document('<table><tr><td colspan="3">wide</td><td>next</td></tr>'
                                     '<tr><td>x</td><td colspan="2">y</td><td></td></tr></table>'), 0, [], spans),
    ("column widths", ["multiple"],
     document('<table><tr><td></td><td>12345</td><td>abc<br/>def</td><td>abcdef</td>'
              '<td colspan="2">spanning</td></tr></table>'), 0, [], widths),
    ("row heights", ["multiple"], document(table(["a<br/>b<br/>c"], ["x<br/>y"], ["one\ttwo"])),
     0, [], heights),
    ("typing", ["multiple"],
     document(table(["007", "1,234", "12%", "$5", "5.25€", "57%", "-0", "+5", "1e400", "1.5e10", "12,34", "0.5", "1.5"])),
     0, [], typing),
    ("first custom format gets 164", ["multiple"], document(table(["0.5", "2.5", "1"])), 0, [], first_custom),
    ("shared strings", ["multiple"],
     document(table(["same", "other", "same"], [" padded ", "a &amp; &lt;b&gt;", "_x0041_", "ctl&#1;"])), 0, [],
     shared_strings),
    ("cut mid-table", ["single"], '<document><page><table><tr><td>done</td></tr></table>'
                                  '<table><tr><td>half</td><td>way</td></tr><tr><td>cut', 0,
     [STOPPED + '"unexpected EOF"'], cut_mid_table),
    ("exception inside the document", ["multiple"],
     '<document><page><table><tr><td>kept</td></tr></table></page>'
     '<exception type="GError" data="PDF document is damaged"></exception><page><table><tr><td>lost</td>'
     '</tr></table></page></document>', 0,
     [STOPPED + r'"<exception type=\"GError\" data=\"PDF document is damaged\">"'], exception_inside),
    ("exception after the document", ["multiple"],
     document(table(["1"]), table(["2"])) + '<exception type="internal" data="exit status 1"></exception>', 0, [],
     exception_after),
    ("colspan beyond the last column", ["multiple"],
     document('<table><tr><td>before</td><td>x</td></tr><tr><td>a</td><td colspan="16384">wide</td></tr>'
              '<tr><td>after</td></tr></table>'), 0, [STOPPED + r'"row 2 of sheet \"Page 1\" goes beyond column XFD"'],
     too_wide),
    ("no table", ["multiple"], '<document page-count="1"><page number="1"></page></document>', 1,
     ["Failed to convert XLSX: Workbook must contains atleast one worksheet"], None),
    ("empty input", ["single"], "", 1,
     [STOPPED + '"unexpected EOF"', "Failed to convert XLSX: Workbook must contains atleast one worksheet"], None),
    ("no argument", [], THREE, 1, ["usage: xlsxforge <single|multiple>"], None),
    ("two arguments", ["single", "multiple"], THREE, 1, ["usage: xlsxforge <single|multiple>"], None),
    ("letter case counts", ["Single"], THREE, 1, ["usage: xlsxforge <single|multiple>"], None),
    ("unknown mode", ["both"], THREE, 1, ["usage: xlsxforge <single|multiple>"], None),
]


def output_fails():
    """A write to the standard output that fails ends with status 1 and the write error."""
    name = "failed output"
    with open("/dev/full", "wb") as full:
        p = subprocess.run([XLSXFORGE, "multiple"], input=THREE.encode(), stdout=full, stderr=subprocess.PIPE,
                           timeout=60)
    lines = p.stderr.decode().splitlines()
    check(name + " status", p.returncode == 1, p.returncode)
    check(name + " message", len(lines) == 1 and LOG.match(lines[0]) and
          LOG.match(lines[0]).group(1) == "Failed to convert XLSX: write /dev/stdout: no space left on device", lines)


def main():
    output_fails()
    with tempfile.TemporaryDirectory() as tmp:
        for name, args, markup, status, messages, verify in CASES:
            code, out, errs = run(args, markup)
            check(name + " status", code == status, (code, errs))
            if messages is not None:
                check(name + " messages", errs == messages, errs)
            if verify is None:
                check(name + " no output", out == b"", len(out))
                continue
            path = f"{tmp}/out.xlsx"
            with open(path, "wb") as f:
                f.write(out)
            t = subprocess.run(["unzip", "-t", "-qq", path], capture_output=True)
            check(name + " unzip -t", t.returncode == 0, t.stdout + t.stderr)
            try:
                wb = openpyxl.load_workbook(io.BytesIO(out))
            except Exception as e:  # a workbook that openpyxl cannot read fails the case
                check(name + " openpyxl", False, repr(e))
                continue
            try:
                verify(name, wb, out)
            except Exception as e:  # a workbook of another shape fails the case, not the run
                check(name, False, repr(e))
            _, again, _ = run(args, markup)
            check(name + " same parts on a second run", parts(again) == parts(out))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
