#!/bin/sh
# metapict benchmark: converts one large generated metafile with keelconv and
# compares it with copying the file (cat) and with an independent metafile
# reader (wmf2svg from libwmf-bin).  Usage: bench/metapict/run.sh [BUILD_DIR] [MB]
set -eu
. "$(dirname "$0")/../lib.sh"
BUILD=${1:-build}
MB=${2:-20}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metapict-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/big.wmf"

"$BUILD/bench/make_big_wmf" "$IN" "$MB"
cat "$IN" > /dev/null  # warm the page cache for every contestant

T_CAT=$(bench_cat_ms "$IN" "$WORK/out.cat")
T_KEEL=$(bench_ms "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
M_KEEL=$(bench_peak_kb "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
# wmf2svg takes about a minute on this file: one run.
T_WMF=$(BENCH_RUNS=1 bench_ms wmf2svg -o "$WORK/out.svg" "$IN")
bench_row metapict "metafile $(($(stat -c %s "$IN") / 1000000)) MB (vectors, text)" "$T_KEEL" "$M_KEEL" "$T_CAT" wmf2svg="$T_WMF"
