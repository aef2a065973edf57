#!/bin/sh
# WPG bitmap benchmark: the generated metafile of bench/metapict-bitmaps
# (direct-colour and run-length bitmaps, pattern brushes, holes) converted
# to WPG 1.0 (metawpg) and to WPG 2.0 (metawpg2) with keelconv, each against
# copying the file (cat IN > OUT) and against metapict on the same file.
# metawpg chooses 256 colours for each photograph with libimagequant, which
# takes seconds: it runs once, and its instructions are counted on a file a
# tenth as large (the same mixture, so the same per byte).
# Usage: bench/metawpg-bitmaps/run.sh [BUILD_DIR] [MB]
set -eu
. "$(dirname "$0")/../lib.sh"
BUILD=${1:-build}
MB=${2:-50}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metawpg-bitmaps-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
KEEL="$BUILD/bin/keelconv"
IN="$WORK/big.wmf"
"$BUILD/bench/make_bitmap_wmf" "$IN" "$MB" > /dev/null
"$BUILD/bench/make_bitmap_wmf" "$WORK/tenth.wmf" "$((MB / 10 + 1))" > /dev/null
cat "$IN" > /dev/null  # warm the page cache for every contestant

T_CAT=$(bench_cat_ms "$IN" "$WORK/out.cat")
T_PICT=$(bench_ms "$KEEL" -q "$IN" "$WORK/out.pct")

T_OURS=$(BENCH_RUNS=1 bench_ms "$KEEL" -q --to wpg "$IN" "$WORK/out.wpg")
M_OURS=$(bench_peak_kb "$KEEL" -q --to wpg "$IN" "$WORK/out.wpg")
F_OURS=$(bench_floor_ms "$IN" "$WORK/out.wpg")
I_OURS=$(bench_instr_per_byte "$WORK/tenth.wmf" "$KEEL" -q --to wpg "$WORK/tenth.wmf" "$WORK/tenth.wpg")
bench_row metawpg "metafile $(bench_size "$IN") (bitmaps)" "$T_OURS" "$M_OURS" "$T_CAT" floor="$F_OURS" \
  instr="$I_OURS" metapict="$T_PICT"

T_OURS=$(bench_ms "$KEEL" -q --to wpg2 "$IN" "$WORK/out.wpg")
M_OURS=$(bench_peak_kb "$KEEL" -q --to wpg2 "$IN" "$WORK/out.wpg")
F_OURS=$(bench_floor_ms "$IN" "$WORK/out.wpg")
I_OURS=$(bench_instr_per_byte "$IN" "$KEEL" -q --to wpg2 "$IN" "$WORK/out.wpg")
bench_row metawpg2 "metafile $(bench_size "$IN") (bitmaps)" "$T_OURS" "$M_OURS" "$T_CAT" floor="$F_OURS" \
  instr="$I_OURS" metapict="$T_PICT"
