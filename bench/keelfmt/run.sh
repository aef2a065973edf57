#!/usr/bin/env bash
# Formats a blank 1.44 MB image with `keelpc run keelfmt` (answering y) and
# with hfsutils' `hformat`, and prints the ratio of whole-process times.
#
#   bench/keelfmt/run.sh [BUILD_DIR] [RUNS]
#
# keelfmt also formats and verifies every track and reads the volume back,
# which hformat does not; the goal is to stay within 2x of hformat.
set -euo pipefail

build=${1:-build}
runs=${2:-50}
keelpc=$(cd "$build/bin" && pwd)/keelpc
command -v hformat >/dev/null || { echo "hformat (hfsutils) is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEELHAVEN_PC=$work/pc HOME=$work
"$keelpc" newdisk "$work/k.img" >/dev/null
"$keelpc" init --floppy "A=$work/k.img" >/dev/null
"$keelpc" newdisk "$work/h.img" >/dev/null

printf 'y' >"$work/answer"

# Whole-process time of one command in microseconds, read from bash's own
# clock so that no extra process is timed with it.
micros() { local t=${1/./}; echo $((10#$t)); }
time_keelfmt() {
  local t0=$EPOCHREALTIME
  "$keelpc" run keelfmt <"$work/answer" >/dev/null
  local t1=$EPOCHREALTIME
  echo $(($(micros "$t1") - $(micros "$t0")))
}
time_hformat() {
  local t0=$EPOCHREALTIME
  hformat -l Untitled "$work/h.img" >/dev/null
  local t1=$EPOCHREALTIME
  echo $(($(micros "$t1") - $(micros "$t0")))
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

# A warm-up run of each so that neither pays for a cold page cache.
time_keelfmt >/dev/null
time_hformat >/dev/null

# Interleaved, so that a busy moment of the machine falls on both.
: >"$work/k.times"
: >"$work/h.times"
for _ in $(seq "$runs"); do
  time_keelfmt >>"$work/k.times"
  time_hformat >>"$work/h.times"
done
k=$(median <"$work/k.times")
h=$(median <"$work/h.times")

awk -v k="$k" -v h="$h" -v n="$runs" 'BEGIN {
  printf "keelpc run keelfmt  %8.2f ms (median of %d)\n", k / 1e3, n
  printf "hformat             %8.2f ms (median of %d)\n", h / 1e3, n
  printf "ratio keelfmt/hformat %.2f (goal: at most 2)\n", k / h
}'
