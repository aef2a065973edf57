#!/bin/sh
# metasvg benchmark: converts the large generated metafile of the metapict
# benchmark to SVG with keelconv and compares it with copying the file
# (cat IN > OUT) and with libwmf's wmf2svg, which writes SVG from the same
# file.
# Usage: bench/metasvg/run.sh [BUILD_DIR] [MB]
set -eu
. "$(dirname "$0")/../lib.sh"
BUILD=${1:-build}
MB=${2:-20}
bench_need libwmf-bin wmf2svg
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metasvg-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/big.wmf"

"$BUILD/bench/make_big_wmf" "$IN" "$MB" > /dev/null
cat "$IN" > /dev/null  # warm the page cache for every contestant

T_CAT=$(bench_cat_ms "$IN" "$WORK/out.cat")
T_KEEL=$(bench_ms "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.svg")
M_KEEL=$(bench_peak_kb "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.svg")
# wmf2svg takes seconds per megabyte: one run.
T_WMF=$(BENCH_RUNS=1 bench_ms wmf2svg -o "$WORK/wmf2svg.svg" "$IN")
bench_row metasvg "metafile $(bench_size "$IN") (vectors, text)" "$T_KEEL" "$M_KEEL" "$T_CAT" wmf2svg="$T_WMF"
