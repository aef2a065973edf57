#!/bin/sh
# WPG 2.0 benchmark, in one run: metawpg2 on a large generated metafile
# against metapict on the same file and against reading it (cat), then
# wpg2meta on the WPG 2.0 file that made against cat and libwpg's wpg2svg,
# and the peak memory of both filters on a small and on the large input.
# Usage: bench/wpg2/run.sh [BUILD_DIR] [MB]
set -eu
BUILD=${1:-build}
MB=${2:-50}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wpg2-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
KEEL="$BUILD/bin/keelconv"

"$BUILD/bench/make_big_wmf" "$WORK/big.wmf" "$MB" > /dev/null
"$BUILD/bench/make_big_wmf" "$WORK/small.wmf" 2 > /dev/null
"$KEEL" -q --to wpg2 "$WORK/big.wmf" "$WORK/big.wpg"
"$KEEL" -q --to wpg2 "$WORK/small.wmf" "$WORK/small.wpg"
cat "$WORK/big.wmf" "$WORK/big.wpg" > /dev/null  # warm the page cache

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
ratio() { echo "scale=2; $1 / $2" | bc; }

T_CAT_WMF=$(best sh -c "cat '$WORK/big.wmf' > '$WORK/copy'")
T_WPG2=$(best "$KEEL" -q --to wpg2 "$WORK/big.wmf" "$WORK/out.wpg")
T_PICT=$(best "$KEEL" -q "$WORK/big.wmf" "$WORK/out.pct")
T_CAT_WPG=$(best sh -c "cat '$WORK/big.wpg' > '$WORK/copy'")
T_BACK=$(best "$KEEL" -q "$WORK/big.wpg" "$WORK/out.wmf")
# wpg2svg is slow on a file of this size: one run.
s=$(date +%s.%N)
wpg2svg "$WORK/big.wpg" > "$WORK/out.svg" 2> /dev/null || true
e=$(date +%s.%N)
T_SVG=$(echo "$e - $s" | bc)

echo "metafile            $(stat -c %s "$WORK/big.wmf") bytes"
echo "WPG 2.0 file        $(stat -c %s "$WORK/big.wpg") bytes"
echo "cat metafile        ${T_CAT_WMF} s"
echo "metawpg2            ${T_WPG2} s   $(ratio "$T_WPG2" "$T_CAT_WMF") x cat"
echo "metapict            ${T_PICT} s   metawpg2 / metapict $(ratio "$T_WPG2" "$T_PICT")"
echo "cat WPG 2.0 file    ${T_CAT_WPG} s"
echo "wpg2meta            ${T_BACK} s   $(ratio "$T_BACK" "$T_CAT_WPG") x cat"
echo "wpg2svg             ${T_SVG} s   wpg2svg / wpg2meta $(ratio "$T_SVG" "$T_BACK")"
echo "peak memory, kB     small input / large input"
echo "  metawpg2          $(peak "$KEEL" -q --to wpg2 "$WORK/small.wmf" "$WORK/p.wpg") / $(peak "$KEEL" -q --to wpg2 "$WORK/big.wmf" "$WORK/p.wpg")"
echo "  wpg2meta          $(peak "$KEEL" -q "$WORK/small.wpg" "$WORK/p.wmf") / $(peak "$KEEL" -q "$WORK/big.wpg" "$WORK/p.wmf")"
echo "  cat               $(peak cat "$WORK/small.wmf") / $(peak cat "$WORK/big.wmf")"
