#!/usr/bin/env bash
# Times xlsxforge on generated markup and the libxlsxwriter reference on the same values.
#
#   bench/xlsxforge/run.sh [BUILD_DIR] [CELLS]     (defaults: build, 1000000)
#
# Prints, per program and mode, the wall time, cells per second and peak memory per cell
# (maximum resident set size from /usr/bin/time -v), and xlsxforge's time as a multiple of the
# reference's. Runs each program three times and keeps the median.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
cells="${2:-1000000}"
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/gen_markup.py" "$cells" "$work/markup.xml" "$work/values.tsv"

# median wall seconds and median peak KiB of three runs: measure OUT_NAME CMD...
measure() {
  local name="$1"
  shift
  local walls=() peaks=()
  for _ in 1 2 3; do
    /usr/bin/time -v -o "$work/time.txt" "$@"
    walls+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")")
    peaks+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")")
  done
  local wall peak
  wall="$(printf '%s\n' "${walls[@]}" | sort -g | sed -n 2p)"
  peak="$(printf '%s\n' "${peaks[@]}" | sort -g | sed -n 2p)"
  awk -v n="$name" -v w="$wall" -v p="$peak" -v c="$cells" \
    'BEGIN { printf "%-26s %7.2f s  %9.0f cells/s  %6.1f bytes/cell peak\n", n, w, c / w, p * 1024 / c }'
  eval "wall_${name//[^a-z]/_}=$wall"
}

measure "xlsxforge multiple" sh -c "exec '$bin/xlsxforge' multiple < '$work/markup.xml' > '$work/multiple.xlsx'"
measure "xlsxforge single" sh -c "exec '$bin/xlsxforge' single < '$work/markup.xml' > '$work/single.xlsx'"
unzip -tqq "$work/multiple.xlsx" >/dev/null
if [ -x "$bin/reference_xlsxwriter" ]; then
  measure "reference" "$bin/reference_xlsxwriter" "$work/values.tsv" "$work/reference.xlsx"
  awk -v a="$wall_xlsxforge_multiple" -v b="$wall_reference" 'BEGIN { printf "xlsxforge multiple / reference: %.2f\n", a / b }'
else
  echo "reference: not built (libxlsxwriter-dev missing)"
fi
