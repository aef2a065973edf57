#!/usr/bin/env bash
# Whole-process time of `keelpc run keelload` on a freshly booted PC with
# three gaps (C: E: G: I:, LASTDRIVE L), against `keelpc run keeldir` on the
# same PC and `cat IN > OUT` of the bytes the loader writes; then the cost of
# one far call into QT.SYS through the emulator.
# Usage: bench/keelload/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${2:-50}
keelpc="$build/bin/keelpc"
[ -x "$keelpc" ] && [ -x "$build/bin/keelload" ] && [ -x "$build/bench/bench_farcall" ] ||
  { echo "build keelpc, keelload and bench_farcall first ($build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEELHAVEN_PC="$work/pc"
img="$work/disk.img"
"$keelpc" newdisk "$img"
"$keelpc" init --floppy "A=$img" --drive C --drive E --drive G --drive I --lastdrive L
echo y | "$keelpc" run keelfmt >/dev/null
"$keelpc" run keelload >/dev/null
# What the loader writes: its four files, as one input of the same size.
bytes=$(du -bc "$build"/keelload/images/keelaux[123] "$build/keelload/QT.SYS" | tail -1 | cut -f1)
head -c "$bytes" /dev/urandom >"$work/in"

load_cmd="$keelpc run keelload"
dir_cmd="$keelpc run keeldir"
cat_cmd="sh -c 'cat $work/in > $work/out'"
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs "$runs" --prepare "$keelpc reboot" --export-json "$work/l.json" \
    "$load_cmd" >/dev/null
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/d.json" "$dir_cmd" "$cat_cmd" >/dev/null
  read -r ld kd ct < <(python3 - "$work/l.json" "$work/d.json" <<'PY'
import json, sys
l = json.load(open(sys.argv[1]))["results"]
d = json.load(open(sys.argv[2]))["results"]
print(l[0]["mean"] * 1e6, d[0]["mean"] * 1e6, d[1]["mean"] * 1e6)
PY
)
else
  measure() {
    local start end
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do [ -z "${2:-}" ] || $2 >/dev/null; eval "$1" >/dev/null; done
    end=$(date +%s%N)
    echo $(( (end - start) / runs / 1000 ))
  }
  ld=$(measure "$load_cmd" "$keelpc reboot")
  kd=$(measure "$dir_cmd")
  ct=$(measure "$cat_cmd")
fi
python3 - "$ld" "$kd" "$ct" "$bytes" <<'PY'
import sys
ld, kd, ct, n = map(float, sys.argv[1:])
print(f"keelpc run keelload (3 gaps): {ld:9.0f} us per run  (goal: under 500000)")
print(f"keelpc run keeldir:           {kd:9.0f} us per run")
print(f"cat of {int(n)} bytes:        {ct:9.0f} us per run")
print(f"ratio keelload/keeldir:       {ld / kd:.1f}  (goal: 100 or less)")
print(f"ratio keelload/cat:           {ld / ct:.1f}")
PY
"$build/bench/bench_farcall" "$work/farcall"
