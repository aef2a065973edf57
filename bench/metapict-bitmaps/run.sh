#!/bin/sh
# metapict bitmap benchmark: converts a generated metafile of direct-colour and
# run-length bitmaps, pattern brushes and holes with keelconv, and compares it
# with reading the file (cat) and with an independent metafile
# reader (wmf2svg from libwmf-bin).  Usage: bench/metapict-bitmaps/run.sh [BUILD_DIR] [MB]
set -eu
BUILD=${1:-build}
MB=${2:-50}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metapict-bitmaps-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/big.wmf"

"$BUILD/bench/make_bitmap_wmf" "$IN" "$MB"
cat "$IN" > /dev/null  # warm the page cache for every contestant

# Wall-clock seconds of one command, best of three.
best() {
  b=""
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
peak() {  # peak resident set in kB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'
}

T_CAT=$(best sh -c "cat '$IN' > /dev/null")
T_KEEL=$(best "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
M_KEEL=$(peak "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
# One run of wmf2svg gives its time and memory.
set -- $(/usr/bin/time -f "%e %M" wmf2svg -o "$WORK/out.svg" "$IN" 2>&1 >/dev/null | tail -1)
T_WMF=$1
M_WMF=$2

echo "input            $(stat -c %s "$IN") bytes"
echo "PICT output      $(stat -c %s "$WORK/out.pct") bytes"
echo "cat              ${T_CAT} s"
echo "keelconv         ${T_KEEL} s   peak ${M_KEEL} kB"
echo "wmf2svg          ${T_WMF} s   peak ${M_WMF} kB"
echo "keelconv / cat   $(echo "scale=2; $T_KEEL / $T_CAT" | bc)"
echo "wmf2svg / keelconv $(echo "scale=2; $T_WMF / $T_KEEL" | bc)"
