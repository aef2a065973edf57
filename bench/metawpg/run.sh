#!/bin/sh
# metawpg benchmark: converts the large generated metafile of the metapict
# benchmark to WPG 1.0 with keelconv, and in the same run to PICT (metapict),
# against copying the file (cat IN > OUT) and against libwpg's wpg2svg
# reading the WPG made.  Usage: bench/metawpg/run.sh [BUILD_DIR] [MB]
set -eu
BUILD=${1:-build}
MB=${2:-50}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/metawpg-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/big.wmf"

"$BUILD/bench/make_big_wmf" "$IN" "$MB" > /dev/null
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

T_CAT=$(best sh -c "cat '$IN' > '$WORK/copy.wmf'")
T_WPG=$(best "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.wpg")
M_WPG=$(peak "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.wpg")
T_PICT=$(best "$BUILD/bin/keelconv" -q "$IN" "$WORK/out.pct")
# Memory against the input size: the same conversion of a file a fifth
# as large.
"$BUILD/bench/make_big_wmf" "$WORK/small.wmf" "$((MB / 5 + 1))" > /dev/null
M_SMALL=$(peak "$BUILD/bin/keelconv" -q "$WORK/small.wmf" "$WORK/small.wpg")
set -- $(/usr/bin/time -f "%e %M" wpg2svg "$WORK/out.wpg" 2>&1 >/dev/null | tail -1)
T_PEER=$1
M_PEER=$2

echo "input              $(stat -c %s "$IN") bytes"
echo "WPG output         $(stat -c %s "$WORK/out.wpg") bytes"
echo "cat IN > OUT       ${T_CAT} s"
echo "keelconv to WPG    ${T_WPG} s   peak ${M_WPG} kB (input a fifth as large: ${M_SMALL} kB)"
echo "keelconv to PICT   ${T_PICT} s"
echo "wpg2svg of the WPG ${T_PEER} s   peak ${M_PEER} kB"
echo "metawpg / cat      $(echo "scale=2; $T_WPG / $T_CAT" | bc)"
echo "metawpg / metapict $(echo "scale=2; $T_WPG / $T_PICT" | bc)"
echo "wpg2svg / metawpg  $(echo "scale=2; $T_PEER / $T_WPG" | bc)"
