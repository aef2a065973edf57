#!/bin/sh
# Converts a large 8-bit PackBitsRect PICT, a 32-bit DirectBitsRect PICT and
# a vector PICT of over 20 MB with keelconv, against cat and ImageMagick on the same files.
# Usage: bench/pictmeta/run.sh [BUILD_DIR]   (default: build)
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/pictmeta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_picts" "$work/bitmap.pct" "$work/vector.pct" "$work/direct.pct"

for picture in bitmap direct vector; do
  file="$work/$picture.pct"
  cat "$file" > /dev/null
  kt=$(bench_ms "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  km=$(bench_peak_kb "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  ct=$(bench_cat_ms "$file" "$work/out.cat")
  ft=$(bench_floor_ms "$file" "$work/out.wmf")
  ki=$(bench_instr_per_byte "$file" "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  it=$(bench_ms convert "$file" "$work/out.bmp")
  bench_row pictmeta "$picture PICT $(($(stat -c %s "$file") / 1000000)) MB" "$kt" "$km" "$ct" \
    floor="$ft" instr="$ki" convert="$it"
  rm -f "$work/out.wmf" "$work/out.cat" "$work/out.bmp"
done
