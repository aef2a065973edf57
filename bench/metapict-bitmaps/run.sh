#!/bin/sh
# metapict bitmap benchmark: converts a generated metafile of direct-colour and
# run-length bitmaps, pattern brushes and holes with keelconv, against copying
# the file (cat IN > OUT) and an independent metafile reader (wmf2svg from
# libwmf-bin) on the same file.  Usage: bench/metapict-bitmaps/run.sh [BUILD_DIR] [MB]
set -eu
. "$(dirname "$0")/../lib.sh"
BUILD=${1:-build}
MB=${2:-50}
bench_need libwmf-bin wmf2svg
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metapict-bitmaps-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/big.wmf"

"$BUILD/bench/make_bitmap_wmf" "$IN" "$MB"
cat "$IN" > /dev/null  # warm the page cache for every contestant

T_CAT=$(bench_cat_ms "$IN" "$WORK/out.cat")
T_KEEL=$(bench_ms "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
M_KEEL=$(bench_peak_kb "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
T_WMF=$(BENCH_RUNS=1 bench_ms wmf2svg -o "$WORK/out.svg" "$IN")
bench_row metapict "metafile $(bench_size "$IN") (bitmaps)" "$T_KEEL" "$M_KEEL" "$T_CAT" wmf2svg="$T_WMF"
