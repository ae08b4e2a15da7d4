#!/usr/bin/python3
"""Generates the extraction quality corpus: PDFs of many kinds, each with its expected cells
(NAME.json beside NAME.pdf; README.md describes the format).

Usage: generate.py OUT_DIR [--seed N] [--only PREFIX] [--heldout]

--heldout makes the held-out set instead: kinds that the layout was not tuned on (web pages
printed by Chromium, Writer reports with table objects, statistical bulletins, manual pages,
business documents drawn with ReportLab), scored on their own.

The generators run side by side: LibreOffice once for all spreadsheets and letters and once
for all HTML pages (each with a profile of its own, so both can run at once), and the cairo, groff and
LaTeX documents in a pool of processes. Sources (.fods, .fodt, .html, .ms, .tex) stay in OUT_DIR/src
for a look at what was rendered. Every PDF is checked to have exactly the pages its expected
cells list, so that a generator whose page breaks went wrong fails here, not in the score.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402
import bulletin  # noqa: E402
import business  # noqa: E402
import calc  # noqa: E402
import drawn  # noqa: E402
import manpage  # noqa: E402
import odt  # noqa: E402
import latex  # noqa: E402
import roff  # noqa: E402
import web  # noqa: E402
import writer  # noqa: E402


def soffice(sources, out, profile, infilter=None, retried=False):
    """Converts sources to PDF in one LibreOffice run; returns the PDF paths."""
    if not sources:
        return []
    argv = ["soffice", "-env:UserInstallation=file://" + os.path.abspath(profile), "--headless",
            "--norestore"]
    if infilter:
        argv += ["--infilter=" + infilter, "--convert-to", "pdf:writer_pdf_Export"]
    else:
        argv += ["--convert-to", "pdf"]
    argv += ["--outdir", out] + sources
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    pdfs = [os.path.join(out, os.path.splitext(os.path.basename(s))[0] + ".pdf")
            for s in sources]
    missing = [p for p in pdfs if not os.path.exists(p)]
    if (p.returncode != 0 or missing) and not retried:
        # LibreOffice's first start in a new profile now and then fails a conversion.
        return soffice(sources, out, profile, infilter, retried=True)
    if p.returncode != 0 or missing:
        raise RuntimeError("soffice failed (exit %d) for %s: %s"
                           % (p.returncode, missing, p.stderr.decode("utf-8", "replace")[-2000:]))
    shutil.rmtree(profile, ignore_errors=True)
    return pdfs


def run_office(out, src, seed, only):
    docs = calc.generate(src, seed, only) + writer.generate(src, seed, only)
    return soffice(docs, out, os.path.join(src, ".profile-office"))


def run_web(out, src, seed, only):
    html = web.generate(src, seed, only)
    return soffice(html, out, os.path.join(src, ".profile-web"), infilter="HTML (StarWriter)")


def run_odt(out, src, seed, only):
    return soffice(odt.generate(src, seed, only), out, os.path.join(src, ".profile-odt"))


def run_browser(out, src, seed, only):
    return browser.generate(src, out, seed, only)


def run_document(module, args):
    return getattr(sys.modules[module], "document")(*args)


def pdf_pages(pdf):
    p = subprocess.run(["pdfinfo", pdf], capture_output=True, check=True)
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    raise RuntimeError("pdfinfo gives no page count for " + pdf)


def expected(pdf):
    with open(os.path.splitext(pdf)[0] + ".json", encoding="utf-8") as f:
        return json.load(f)["pages"]


def main(argv):
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", default="")
    ap.add_argument("--heldout", action="store_true")
    args = ap.parse_args(argv[1:])
    out = os.path.abspath(args.out)
    src = os.path.join(out, "src")
    os.makedirs(src, exist_ok=True)
    for name in os.listdir(out):
        if name.endswith((".pdf", ".json")):
            os.remove(os.path.join(out, name))
    # LibreOffice runs on threads of this process (it works in processes of its own); the
    # documents made here run in a pool of processes.
    with concurrent.futures.ThreadPoolExecutor(2) as threads, \
            concurrent.futures.ProcessPoolExecutor(os.cpu_count() or 4) as procs:
        if args.heldout:
            batches, modules = (run_odt, run_browser), (bulletin, manpage, business)
        else:
            batches, modules = (run_office, run_web), (drawn, roff, latex)
        office = [threads.submit(b, out, src, args.seed, args.only) for b in batches]
        docs = [procs.submit(run_document, m.__name__, (src, out) + job)
                for m in modules for job in m.jobs(args.seed, args.only)]
        pdfs = [d.result() for d in docs] + [p for j in office for p in j.result()]
    # The expected cells of converted sources go beside their PDFs.
    for pdf in pdfs:
        name = os.path.splitext(os.path.basename(pdf))[0] + ".json"
        if os.path.exists(os.path.join(src, name)):
            os.replace(os.path.join(src, name), os.path.join(out, name))
    bad = []
    for pdf in pdfs:
        want = len(expected(pdf))
        got = pdf_pages(pdf)
        if want != got:
            bad.append("%s: %d pages, expected cells for %d" % (os.path.basename(pdf), got, want))
    if bad:
        sys.stderr.write("generate.py: page count differs:\n  " + "\n  ".join(bad) + "\n")
        return 1
    cells = sum(1 for pdf in pdfs for page in expected(pdf) for row in page for c in row
                if (c if isinstance(c, str) else c[0]))
    print("generate.py: %d PDFs, %d pages, %d expected cells in %s"
          % (len(pdfs), sum(pdf_pages(p) for p in pdfs), cells, out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
