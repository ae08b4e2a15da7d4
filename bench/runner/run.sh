#!/usr/bin/env bash
# Times a "csv" conversion through the runner and the csv converter (korvane_runner_bench, with a
# korvane-html that only prints a large markup file) against the same markup piped through
# csvforge alone. Usage: bench/runner/run.sh [BUILD_DIR] (default: build). Needs hyperfine.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# About 20 MB of markup: 1000 pages, one table of 60 rows by 8 cells each.
/usr/bin/python3 - "$work/markup.xml" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write('<document page-count="1000">\n')
    for p in range(1, 1001):
        f.write(f'<page number="{p}">\n<table id="t{p}" data-page="{p}" data-table="1">\n')
        for r in range(60):
            cells = "".join(f'<td colspan="1">{p}.{r}.{c} &amp; 1,234.5</td>' for c in range(8))
            f.write(f"<tr>{cells}</tr>\n")
        f.write("</table>\n</page>\n")
    f.write("</document>\n")
PY
mkdir "$work/bin"
printf '#!/bin/sh\nexec cat "%s"\n' "$work/markup.xml" > "$work/bin/korvane-html"
chmod +x "$work/bin/korvane-html"
ls -l "$work/markup.xml"

PATH="$work/bin:$PATH" hyperfine --warmup 2 --runs 15 -N \
  -n library "$build/bin/korvane_runner_bench $work/scan.pdf" \
  -n csvforge "sh -c '$build/bin/csvforge < $work/markup.xml'"
