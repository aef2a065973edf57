#!/bin/sh
# Formats a blank 1.44 MB image with `keelpc run keelfmt` (answering y) and
# with hfsutils' `hformat`, against copying the image (cat).
#
#   bench/keelfmt/run.sh [BUILD_DIR]
#
# keelfmt also formats and verifies every track and reads the volume back,
# which hformat does not; the goal is no slower than hformat (its README
# says where keelfmt's time goes).
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:-build}
keelpc=$(cd "$build/bin" && pwd)/keelpc
bench_need hfsutils hformat

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEELHAVEN_PC=$work/pc HOME=$work
"$keelpc" newdisk "$work/k.img" >/dev/null
"$keelpc" init --floppy "A=$work/k.img" >/dev/null
"$keelpc" newdisk "$work/h.img" >/dev/null
printf 'y' >"$work/answer"

BENCH_RUNS=20
# keelpc reads the answer itself, as hformat is started without a shell.
kt=$(BENCH_STDIN=$work/answer bench_ms "$keelpc" run keelfmt)
km=$(BENCH_STDIN=$work/answer bench_peak_kb "$keelpc" run keelfmt)
ht=$(bench_ms hformat -l Untitled "$work/h.img")
ct=$(bench_cat_ms "$work/k.img" "$work/copy.img")
# It reads only the answer and writes the whole image.
ft=$(bench_floor_ms "$work/answer" "$work/k.img")
ki=$(BENCH_STDIN=$work/answer bench_instr_per_byte "$work/k.img" "$keelpc" run keelfmt)
bench_row keelfmt "blank 1.44 MB image" "$kt" "$km" "$ct" floor="$ft" instr="$ki" hformat="$ht"
