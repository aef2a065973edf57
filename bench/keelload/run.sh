#!/bin/sh
# Whole-process time of `keelpc run keelload` on a freshly booted PC with
# three gaps (C: E: G: I:, LASTDRIVE L), the PC rebooted before each run,
# against `cat IN > OUT` of as many bytes as the loader writes and against
# `keelpc run keeldir` on the same PC (the goal: within 100 times it); then
# the cost of one far call into QT.SYS through the emulator.
# Usage: bench/keelload/run.sh [BUILD_DIR] [RUNS]   (default: build 20)
set -eu
. "$(dirname "$0")/../lib.sh"
build=$(cd "${1:-build}" && pwd)
BENCH_RUNS=${2:-20}
keelpc="$build/bin/keelpc"
bench_need "keelpc, keelload and bench_farcall (build them)" \
  "$keelpc" "$build/bin/keelload" "$build/bench/bench_farcall"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEELHAVEN_PC="$work/pc"
img="$work/disk.img"
"$keelpc" newdisk "$img" > /dev/null
"$keelpc" init --floppy "A=$img" --drive C --drive E --drive G --drive I --lastdrive L > /dev/null
echo y | "$keelpc" run keelfmt > /dev/null
"$keelpc" run keelload > /dev/null
# What the loader writes: its four files, as one input of the same size.
bytes=$(du -bc "$build"/keelload/images/keelaux[123] "$build/keelload/QT.SYS" | tail -1 | cut -f1)
head -c "$bytes" /dev/urandom > "$work/in"

kd=$(bench_ms "$keelpc" run keeldir)
ct=$(bench_cat_ms "$work/in" "$work/out")
export BENCH_PREPARE="'$keelpc' reboot"
ld=$(bench_ms "$keelpc" run keelload)
lm=$(bench_peak_kb "$keelpc" run keelload)
li=$(bench_instr_per_byte "$work/in" "$keelpc" run keelload)
bench_row keelload "PC, 3 drive gaps ($((bytes / 1000)) kB written)" "$ld" "$lm" "$ct" instr="$li" keeldir="$kd"
"$build/bench/bench_farcall" "$work/farcall" | sed -n 's/^\(.*per call\)$/QT.SYS far call, \1/p'
