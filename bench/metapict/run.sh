#!/bin/sh
# metapict benchmark: converts one large generated metafile with keelconv and
# compares it with copying the file (cat IN > OUT) and with an independent
# metafile reader (wmf2svg from libwmf-bin) on the same file.  KIND picks the
# generator: vectors (polylines, polygons, shapes, text; the default) or
# bitmaps (the generator of bench/metapict-bitmaps).
# Usage: bench/metapict/run.sh [BUILD_DIR] [MB] [KIND]
set -eu
. "$(dirname "$0")/../lib.sh"
BUILD=${1:-build}
MB=${2:-20}
case ${3:-vectors} in
  vectors) MAKE=make_big_wmf KIND="vectors, text" ;;
  bitmaps) MAKE=make_bitmap_wmf KIND="bitmaps" ;;
  *) echo "KIND is vectors or bitmaps" >&2; exit 2 ;;
esac
bench_need libwmf-bin wmf2svg
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metapict-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/big.wmf"

"$BUILD/bench/$MAKE" "$IN" "$MB" > /dev/null
cat "$IN" > /dev/null  # warm the page cache for every contestant

T_CAT=$(bench_cat_ms "$IN" "$WORK/out.cat")
T_KEEL=$(bench_ms "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
M_KEEL=$(bench_peak_kb "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
F_KEEL=$(bench_floor_ms "$IN" "$WORK/out.pct")
I_KEEL=$(bench_instr_per_byte "$IN" "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
# wmf2svg takes seconds per megabyte: one run.
T_WMF=$(BENCH_RUNS=1 bench_ms wmf2svg -o "$WORK/out.svg" "$IN")
bench_row metapict "metafile $(bench_size "$IN") ($KIND)" "$T_KEEL" "$M_KEEL" "$T_CAT" floor="$F_KEEL" instr="$I_KEEL" \
  wmf2svg="$T_WMF"
