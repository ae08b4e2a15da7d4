#!/usr/bin/python3
"""Small inputs that cost much: PDFs that make poppler print very many messages, and table
markup with wide spans.

    /usr/bin/python3 gen.py info N OUT        a PDF whose information dictionary holds N stray ")"
                                              (poppler reports each, several times, as leafpress
                                              opens the file)
    /usr/bin/python3 gen.py pages N PAGES OUT PAGES pages sharing one content stream of N
                                              unknown operators (reported on every page)
    /usr/bin/python3 gen.py spans ROWS OUT    one table of ROWS rows, each one cell spanning all
                                              16384 columns
    /usr/bin/python3 gen.py sheets N OUT      N tables of one such row (one sheet each in
                                              multiple mode)
"""
import sys


def pdf(objs, info=None):
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R" % (len(objs) + 1)
    if info:
        out += b" /Info %d 0 R" % info
    out += b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def main():
    kind = sys.argv[1]
    if kind == "info":
        n, out = int(sys.argv[2]), sys.argv[3]
        objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                b"<< /Creator (c) /Junk [" + b")" * n + b"] >>"]
        data = pdf(objs, info=4)
    elif kind == "pages":
        n, pages, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        stream = b"zz " * n
        kids = b" ".join(b"%d 0 R" % (4 + i) for i in range(pages))
        objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages,
                b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"]
        objs += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>"] * pages
        data = pdf(objs)
    elif kind == "spans":
        rows, out = int(sys.argv[2]), sys.argv[3]
        body = "".join(f'<tr><td colspan="16384">{i}</td></tr>\n' for i in range(rows))
        data = f'<document><page number="1"><table>{body}</table></page></document>\n'.encode()
    elif kind == "sheets":
        n, out = int(sys.argv[2]), sys.argv[3]
        body = "".join(f'<page number="{i + 1}"><table><tr><td colspan="16384">x</td></tr></table></page>\n'
                       for i in range(n))
        data = f"<document>{body}</document>\n".encode()
    else:
        sys.exit(__doc__)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
