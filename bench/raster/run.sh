#!/bin/sh
# Converts a 24-bit BMP and a three-plane 24-bit PCX of about 20 MB each
# with keelconv, against cat IN > OUT and ImageMagick's convert (to BMP) on
# the same files.
# Usage: bench/raster/run.sh [BUILD_DIR]   (default: build)
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:-build}
bench_need imagemagick convert
work=$(mktemp -d "${TMPDIR:-/tmp}/raster-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_rasters" "$work/picture.bmp" "$work/picture.pcx"

for file in "$work/picture.bmp" "$work/picture.pcx"; do
  cat "$file" > /dev/null
  kt=$(bench_ms "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  km=$(bench_peak_kb "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  ct=$(bench_cat_ms "$file" "$work/out.cat")
  ft=$(bench_floor_ms "$file" "$work/out.wmf")
  ki=$(bench_instr_per_byte "$file" "$build/bin/keelconv" -q "$file" "$work/out.wmf")
  it=$(bench_ms convert "$file" "$work/out.bmp")
  case $file in *.bmp) what=bmpmeta kind="24-bit BMP" ;; *) what=pcxmeta kind="24-bit PCX" ;; esac
  bench_row "$what" "$kind $(bench_size "$file")" "$kt" "$km" "$ct" floor="$ft" instr="$ki" convert="$it"
  rm -f "$work/out.wmf" "$work/out.cat" "$work/out.bmp"
done
