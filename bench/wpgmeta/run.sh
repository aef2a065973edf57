#!/bin/sh
# Converts a WPG 1.0 file of vector records and bitmaps (at least MEGABYTES,
# default 8) with keelconv, against cat IN > OUT and libwpg's wpg2svg on the
# same file.  A second file of twice the size shows whether the peak memory
# grows with the input.
# Usage: bench/wpgmeta/run.sh [BUILD_DIR] [MEGABYTES]   (default: build 8)
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:-build}
megabytes=${2:-8}
bench_need libwpg-tools wpg2svg
work=$(mktemp -d "${TMPDIR:-/tmp}/wpgmeta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

for size in "$megabytes" $((2 * megabytes)); do
  file="$work/picture-$size.wpg"
  "$build/bench/make_bench_wpg" "$file" "$size"
  cat "$file" > /dev/null
  kt=$(bench_ms "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  km=$(bench_peak_kb "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  ct=$(bench_cat_ms "$file" "$work/out.cat")
  ft=$(bench_floor_ms "$file" "$work/out.wmf")
  ki=$(bench_instr_per_byte "$file" "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  wt=$(BENCH_RUNS=1 bench_ms sh -c "wpg2svg '$file' > '$work/out.svg'")
  bench_row wpgmeta "WPG 1.0 $(bench_size "$file") (vectors, bitmaps)" "$kt" "$km" "$ct" \
    floor="$ft" instr="$ki" wpg2svg="$wt"
  rm -f "$file" "$work/out.wmf" "$work/out.cat" "$work/out.svg"
done
