#!/bin/sh
# metawpg benchmark: converts the large generated metafile of the metapict
# benchmark to WPG 1.0 with keelconv, against copying the file (cat IN > OUT),
# against metapict converting the same file (the goal: no slower), and
# against libwpg's wpg2svg reading the WPG made.  The same conversion of a
# file a fifth as large shows whether the peak memory grows with the input.
# Usage: bench/metawpg/run.sh [BUILD_DIR] [MB]
set -eu
. "$(dirname "$0")/../lib.sh"
BUILD=${1:-build}
MB=${2:-20}
bench_need libwpg-tools wpg2svg
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metawpg-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
KEEL="$BUILD/bin/keelconv"

"$BUILD/bench/make_big_wmf" "$WORK/big.wmf" "$MB" > /dev/null
"$BUILD/bench/make_big_wmf" "$WORK/small.wmf" "$((MB / 5 + 1))" > /dev/null

for size in big small; do
  IN="$WORK/$size.wmf"
  cat "$IN" > /dev/null  # warm the page cache for every contestant
  T_CAT=$(bench_cat_ms "$IN" "$WORK/copy.wmf")
  T_WPG=$(bench_ms "$KEEL" -q "$IN" "$WORK/out.wpg")
  M_WPG=$(bench_peak_kb "$KEEL" -q "$IN" "$WORK/out.wpg")
  F_WPG=$(bench_floor_ms "$IN" "$WORK/out.wpg")
  I_WPG=$(bench_instr_per_byte "$IN" "$KEEL" -q "$IN" "$WORK/out.wpg")
  T_PICT=$(bench_ms "$KEEL" -q "$IN" "$WORK/out.pct")
  # wpg2svg reads what metawpg made; it is slow on the large file: one run.
  T_PEER=$(BENCH_RUNS=1 bench_ms sh -c "wpg2svg '$WORK/out.wpg' > '$WORK/out.svg'")
  bench_row metawpg "metafile $(bench_size "$IN") (vectors, text)" "$T_WPG" "$M_WPG" "$T_CAT" \
    floor="$F_WPG" instr="$I_WPG" metapict="$T_PICT" wpg2svg="$T_PEER"
done
