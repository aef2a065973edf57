#!/bin/sh
# WPG 2.0 benchmark, in one run: metawpg2 on a large generated metafile
# against copying it (cat IN > OUT) and against metapict on the same file,
# then wpg2meta on the WPG 2.0 file that made against cat and libwpg's
# wpg2svg; both again on a small input, whose peak memory beside the large
# one shows whether memory grows with the input.
# Usage: bench/wpg2/run.sh [BUILD_DIR] [MB]
set -eu
. "$(dirname "$0")/../lib.sh"
BUILD=${1:-build}
MB=${2:-20}
bench_need libwpg-tools wpg2svg
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wpg2-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
KEEL="$BUILD/bin/keelconv"

"$BUILD/bench/make_big_wmf" "$WORK/big.wmf" "$MB" > /dev/null
"$BUILD/bench/make_big_wmf" "$WORK/small.wmf" 2 > /dev/null

for size in big small; do
  WMF="$WORK/$size.wmf"
  WPG="$WORK/$size.wpg"
  "$KEEL" -q --to wpg2 "$WMF" "$WPG"
  cat "$WMF" "$WPG" > /dev/null  # warm the page cache

  T_CAT=$(bench_cat_ms "$WMF" "$WORK/copy")
  T_OURS=$(bench_ms "$KEEL" -q --to wpg2 "$WMF" "$WORK/out.wpg")
  M_OURS=$(bench_peak_kb "$KEEL" -q --to wpg2 "$WMF" "$WORK/out.wpg")
  F_OURS=$(bench_floor_ms "$WMF" "$WORK/out.wpg")
  I_OURS=$(bench_instr_per_byte "$WMF" "$KEEL" -q --to wpg2 "$WMF" "$WORK/out.wpg")
  T_PICT=$(bench_ms "$KEEL" -q "$WMF" "$WORK/out.pct")
  bench_row metawpg2 "metafile $(bench_size "$WMF") (vectors, text)" "$T_OURS" "$M_OURS" "$T_CAT" \
    floor="$F_OURS" instr="$I_OURS" metapict="$T_PICT"

  T_CAT=$(bench_cat_ms "$WPG" "$WORK/copy")
  T_OURS=$(bench_ms "$KEEL" -q "$WPG" "$WORK/out.wmf")
  M_OURS=$(bench_peak_kb "$KEEL" -q "$WPG" "$WORK/out.wmf")
  F_OURS=$(bench_floor_ms "$WPG" "$WORK/out.wmf")
  I_OURS=$(bench_instr_per_byte "$WPG" "$KEEL" -q "$WPG" "$WORK/out.wmf")
  # wpg2svg is slow on the large file: one run.
  T_SVG=$(BENCH_RUNS=1 bench_ms sh -c "wpg2svg '$WPG' > '$WORK/out.svg'")
  bench_row wpg2meta "WPG 2.0 $(bench_size "$WPG") (vectors, text)" "$T_OURS" "$M_OURS" "$T_CAT" \
    floor="$F_OURS" instr="$I_OURS" wpg2svg="$T_SVG"
done
