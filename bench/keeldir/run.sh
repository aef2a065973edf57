#!/usr/bin/env bash
# Whole-process time of `keelpc run keeldir` against `hls -la` on the same
# 70-entry HFS floppy image.  Usage: bench/keeldir/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${2:-200}
keelpc="$build/bin/keelpc"
[ -x "$keelpc" ] && [ -x "$build/bin/keeldir" ] || { echo "build keelpc and keeldir first ($build)" >&2; exit 1; }
for tool in hformat hcopy hmkdir hls hmount; do
  command -v "$tool" >/dev/null || { echo "needs hfsutils ($tool)" >&2; exit 1; }
done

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

kd_cmd="$keelpc run keeldir"
hls_cmd="hls -la"
echo "entries: $(hls -laR | grep -c '^[fd]')  (keeldir shows at most 55)"

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/h.json" \
    "$kd_cmd" "$hls_cmd" >/dev/null
  read -r kd hl < <(python3 - "$work/h.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["mean"] * 1e6, r[1]["mean"] * 1e6)
PY
)
else
  measure() {
    local start end
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do $1 >/dev/null; done
    end=$(date +%s%N)
    echo $(( (end - start) / runs / 1000 ))
  }
  kd=$(measure "$kd_cmd")
  hl=$(measure "$hls_cmd")
fi
humount >/dev/null
python3 - "$kd" "$hl" <<'PY'
import sys
kd, hl = float(sys.argv[1]), float(sys.argv[2])
print(f"keelpc run keeldir: {kd:8.0f} us per run")
print(f"hls -la:            {hl:8.0f} us per run")
print(f"ratio keeldir/hls:  {kd / hl:.2f}  (goal: 1.00 or less)")
PY
