#!/usr/bin/env bash
# Speed and memory of korvane-html against `pdftotext -layout` on the same generated PDFs.
#
# Draws a 50-page and a 500-page PDF of tables (tests/extract/tablegen.py), times both programs
# side by side on the 500-page file with hyperfine (both write to standard output, which
# hyperfine discards), and prints the peak resident memory (/usr/bin/time -v) of korvane-html
# and pdftotext on 50 and 500 pages. Then times both on one page of 40,000 words, set as a
# table and scattered (dense_page.py), where time that grows faster than the words shows.
# Short runs only: a few seconds on this machine.
#
# Usage: bench/extract/speed.sh BIN_DIR [RUNS]
set -euo pipefail
bin=${1:?usage: speed.sh BIN_DIR [RUNS]}
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in 50 500; do
  /usr/bin/python3 "$here/../../tests/extract/tablegen.py" pages "$work/p$n.pdf" "$n"
done

hyperfine --warmup 1 --runs "$runs" --style basic \
  -n korvane-html "$bin/korvane-html $work/p500.pdf" \
  -n "pdftotext -layout" "pdftotext -layout $work/p500.pdf -"

peak() {  # peak resident set in KiB of one run of the command
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
for n in 50 500; do
  echo "pages $n: peak KiB korvane-html $(peak "$bin/korvane-html" "$work/p$n.pdf")," \
       "pdftotext -layout $(peak pdftotext -layout "$work/p$n.pdf" -)"
done

for kind in table scatter; do
  /usr/bin/python3 "$here/dense_page.py" "$work/dense-$kind.pdf" 40000 "$kind"
done
hyperfine --warmup 1 --runs 3 --style basic \
  -n "korvane-html, 40,000 words (table)" "$bin/korvane-html $work/dense-table.pdf" \
  -n "korvane-html, 40,000 words (scatter)" "$bin/korvane-html $work/dense-scatter.pdf" \
  -n "pdftotext -layout, 40,000 words (table)" "pdftotext -layout $work/dense-table.pdf -"
