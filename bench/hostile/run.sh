#!/usr/bin/env bash
# Peak memory (maximum resident set size, /usr/bin/time: the command with its children) and log
# output of the callers on small hostile inputs:
#   - NewInfo (korvane_info_run) on a PDF that makes leafpress print very many messages; it prints
#     its own peak memory too, without leafpress's;
#   - TablesToXML into the "csv" converter (korvane_runner_bench) on a PDF that makes korvane-html
#     print very many messages: the bytes that reach the log;
#   - xlsxforge on markup with wide spans, in both modes.
#
#   bench/hostile/run.sh [BUILD_DIR] [SCALE]     (defaults: build, 1; SCALE multiplies the inputs)
#
# Runs each command once (they take seconds to minutes at scale 1): the figures are single runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
scale="${2:-1}"
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gen() { /usr/bin/python3 "$here/gen.py" "$@"; }

gen info $((5000000 * scale)) "$work/info.pdf"
gen pages 30000 $((150 * scale)) "$work/pages.pdf"
gen spans $((10000 * scale)) "$work/spans.xml"
gen sheets $((2000 * scale)) "$work/sheets.xml"
ls -l "$work"/*.pdf "$work"/*.xml | awk '{print $5, $NF}'

# run NAME CMD...: the peak memory and wall time of CMD, and the bytes it wrote to standard error.
run() {
  local name="$1"
  shift
  /usr/bin/time -o "$work/time.txt" -f "%M %e" "$@" > "$work/out" 2> "$work/err" || true
  read -r peak wall < "$work/time.txt"
  printf '%-28s peak %8d KiB  %7.2f s  log %10d bytes\n' "$name" "$peak" "$wall" "$(stat -c %s "$work/err")"
}

export PATH="$bin:$PATH"
run "NewInfo" "$bin/korvane_info_run" "$work/info.pdf"
sed 's/^/    /' "$work/out"
run "TablesToXML + csv" "$bin/korvane_runner_bench" "$work/pages.pdf"
tail -n 2 "$work/err" | cut -c1-160 | sed 's/^/    /'
run "xlsxforge single spans" sh -c "exec '$bin/xlsxforge' single < '$work/spans.xml' > '$work/out.xlsx'"
run "xlsxforge multiple spans" sh -c "exec '$bin/xlsxforge' multiple < '$work/spans.xml' > '$work/out.xlsx'"
run "xlsxforge single sheets" sh -c "exec '$bin/xlsxforge' single < '$work/sheets.xml' > '$work/out.xlsx'"
run "xlsxforge multiple sheets" sh -c "exec '$bin/xlsxforge' multiple < '$work/sheets.xml' > '$work/out.xlsx'"
