#!/usr/bin/python3
"""xlsxforge on small hostile markup, end to end.

    /usr/bin/python3 hostile_markup.py XLSXFORGE

- Wide spans: cells covered by a span cost no memory, so the peak memory stays far below what
  one stored cell per covered column took (about 256 KiB a row of 16384 columns, 900 KiB a sheet
  in multiple mode), and the workbook still holds every covered cell, merge and column.
- A width below 1 at any 64-bit value takes one column and makes no merge: a real reader
  (openpyxl) loads the workbook.
- The bound on cell text is exact: 16777216 bytes are kept; one more stops the conversion with
  one log line, exit status 0 and the workbook read so far.
Prints one line per failed check and exits 1 if any failed.
"""
import io
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

XLSXFORGE = sys.argv[1]
LOG = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$")
STOPPED = "Stopped reading the markup early, writing what came before: "
# Far above what the conversion needs, far below what storing the covered cells took.
PEAK_KIB = 64 * 1024

failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {str(detail)[:400]}")


def run(tmp, args, markup):
    """Status, workbook bytes, log messages and peak memory (KiB) of one xlsxforge run. The peak
    comes from /usr/bin/time, whose child starts small (a child of this process would start with
    the memory of this process)."""
    paths = {k: os.path.join(tmp, k) for k in ("in", "out", "err", "peak")}
    with open(paths["in"], "wb") as f:
        f.write(markup.encode())
    with open(paths["in"], "rb") as stdin, open(paths["out"], "wb") as stdout, open(paths["err"], "wb") as stderr:
        code = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", paths["peak"], XLSXFORGE] + args,
                              stdin=stdin, stdout=stdout, stderr=stderr, timeout=240).returncode
    with open(paths["out"], "rb") as f:
        out = f.read()
    with open(paths["err"], "rb") as f:
        lines = f.read().decode(errors="replace").splitlines()
    with open(paths["peak"]) as f:
        peak = int(f.read().split()[-1])
    messages = [m.group(1) if (m := LOG.match(line)) else "UNFORMATTED " + line for line in lines]
    return code, out, messages, peak


def count_in_part(data, name, needle, last_bytes=4096):
    """How often `needle` occurs in one part, streamed, and the part's last bytes."""
    count, carry = 0, b""
    with zipfile.ZipFile(io.BytesIO(data)) as z, z.open(name) as part:
        while chunk := part.read(1 << 20):
            block = carry + chunk
            count += block.count(needle) - carry.count(needle)
            carry = block[-max(len(needle) - 1, last_bytes):]
    return count, carry


def wide_spans(tmp):
    rows = 1000
    markup = ('<document><page number="1"><table>' +
              "".join(f'<tr><td colspan="16384">{i}</td></tr>' for i in range(rows)) + "</table></page></document>")
    for mode in ("single", "multiple"):
        name = f"wide spans, {mode}"
        code, out, messages, peak = run(tmp, [mode], markup)
        check(name + " status", code == 0 and messages == [], (code, messages))
        check(name + " peak memory", peak < PEAK_KIB, f"{peak} KiB")
        covered, tail = count_in_part(out, "xl/worksheets/sheet1.xml", b't="s"/>')
        check(name + " covered cells", covered == rows * 16383, covered)
        merges, _ = count_in_part(out, "xl/worksheets/sheet1.xml", b"<mergeCell ")
        check(name + " merges", merges == rows, merges)
        check(name + " last merge", f'<mergeCell ref="A{rows}:XFD{rows}"/></mergeCells>'.encode() in tail, tail[-200:])

    sheets = 300
    markup = ("<document>" + "".join(f'<page number="{i + 1}"><table><tr><td colspan="16384">x</td></tr></table></page>'
                                     for i in range(sheets)) + "</document>")
    name = "a wide span on every sheet"
    code, out, messages, peak = run(tmp, ["multiple"], markup)
    check(name + " status", code == 0 and messages == [], (code, messages))
    check(name + " peak memory", peak < PEAK_KIB, f"{peak} KiB")
    with zipfile.ZipFile(io.BytesIO(out)) as z:
        parts = [n for n in z.namelist() if n.startswith("xl/worksheets/sheet")]
        check(name + " sheets", len(parts) == sheets, len(parts))
    cols, tail = count_in_part(out, f"xl/worksheets/sheet{sheets}.xml", b"<col ")
    check(name + " one column definition each", cols == 16384, cols)
    check(name + " merge", b'<mergeCell ref="A1:XFD1"/>' in tail, tail[-200:])


def widths_below_one(tmp):
    values = ["-9223372036854775808", "-0x8000000000000000", "-1", "0", "-9223372036854775807"]
    cells = "".join(f'<td colspan="{v}">{i}x</td>' for i, v in enumerate(values))
    markup = f'<document><page number="1"><table><tr>{cells}<td>end</td></tr></table></page></document>'
    name = "widths below one"
    code, out, messages, _ = run(tmp, ["single"], markup)
    check(name + " status", code == 0 and messages == [], (code, messages))
    try:
        ws = openpyxl.load_workbook(io.BytesIO(out)).worksheets[0]
    except Exception as e:  # the old merge reference "A1:FXSHRXX1" made readers refuse the workbook
        check(name + " openpyxl", False, repr(e))
        return
    check(name + " no merge", not ws.merged_cells.ranges, ws.merged_cells.ranges)
    got = [c.value for c in next(ws.iter_rows())]
    check(name + " one column each", got == ["0x", "1x", "2x", "3x", "4x", "end"], got)


def cell_text_bound(tmp):
    bound = 16 << 20
    for n, stopped in ((bound - 1, False), (bound, False), (bound + 1, True)):
        name = f"a cell of {n} bytes"
        markup = ("<document><page><table><tr><td>first</td></tr><tr><td>" + "x" * n +
                  "</td></tr></table></page></document>")
        code, out, messages, _ = run(tmp, ["single"], markup)
        want = [STOPPED + '"html: token longer than 16777216 bytes"'] if stopped else []
        check(name + " status and log", code == 0 and messages == want, (code, messages))
        with zipfile.ZipFile(io.BytesIO(out)) as z:
            sst = z.read("xl/sharedStrings.xml")
        check(name + " first row kept", b"<t>first</t>" in sst, sst[:200])
        longest = max((len(m) for m in re.findall(rb"<t>(x+)</t>", sst)), default=0)
        check(name + " its text", longest == (0 if stopped else n), longest)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        wide_spans(tmp)
        widths_below_one(tmp)
        cell_text_bound(tmp)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
