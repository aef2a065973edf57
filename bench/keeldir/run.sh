#!/usr/bin/env bash
# Whole-process time of `keelpc run keeldir` against `hls -la` on the same
# 70-entry HFS floppy image (best of 20 runs each).  Usage: bench/keeldir/run.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
build=$(cd "${1:-$here/../../build}" && pwd)
keelpc="$build/bin/keelpc"
bench_need "keelpc and keeldir (build them)" "$keelpc" "$build/bin/keeldir"
bench_need hfsutils hformat hcopy hmkdir hls hmount

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"            # hfsutils keep their current volume here
export KEELHAVEN_PC="$work/pc"
img="$work/bench.img"

# 70 entries: 60 files in the root, a folder with 9 more.
dd if=/dev/zero of="$img" bs=512 count=2880 status=none
hformat -l "Bench" "$img" >/dev/null
head -c 3000 /dev/urandom >"$work/data"
hmkdir ":Folder"
for i in $(seq 1 60); do hcopy -r "$work/data" ":File number $i.txt"; done
for i in $(seq 1 9); do hcopy -r "$work/data" ":Folder:Inner $i"; done
humount
"$keelpc" init --floppy "A=$img" --drive D,keelhaven
hmount "$img" >/dev/null

echo "entries: $(hls -laR | grep -c '^[fd]')  (keeldir shows at most 55)"
cat "$img" > /dev/null
BENCH_RUNS=20
kd=$(bench_ms "$keelpc" run keeldir)
km=$(bench_peak_kb "$keelpc" run keeldir)
hl=$(bench_ms hls -la)
ki=$(bench_instr_per_byte "$img" "$keelpc" run keeldir)
humount >/dev/null
ct=$(bench_cat_ms "$img" "$work/copy.img")
bench_row keeldir "HFS floppy, 70 entries" "$kd" "$km" "$ct" instr="$ki" hls="$hl"
