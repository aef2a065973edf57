#!/bin/sh
# Converts a large 8-bit PackBitsRect PICT, a 32-bit DirectBitsRect PICT
# and a vector PICT of over 20 MB
# with keelconv, against cat and ImageMagick on the same files, and reports
# wall time, peak memory and the ratios.
# Usage: bench/pictmeta/run.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/pictmeta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_picts" "$work/bitmap.pct" "$work/vector.pct" "$work/direct.pct"

# Prints "milliseconds peak-kilobytes" for one command (best of three runs
# for the time, so that a cold cache does not count).
measure() {
  best=
  for run in 1 2 3; do
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>"$work/stderr" || {
      echo "failed: $* ($(head -c 200 "$work/stderr"))" >&2
      echo "- -"
      return
    }
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best $(cat "$work/peak")"
}

for picture in bitmap direct vector; do
  file="$work/$picture.pct"
  echo "$picture.pct: $(stat -c %s "$file") bytes"
  set -- $(measure "$build/bin/keelconv" -q "$file" "$work/out.wmf"); kt=$1; km=$2
  echo "  keelconv: $kt ms, $km KB peak, metafile of $(stat -c %s "$work/out.wmf") bytes"
  set -- $(measure sh -c "cat '$file' > '$work/out.cat'"); ct=$1; cm=$2
  echo "  cat:      $ct ms, $cm KB peak"
  set -- $(measure convert "$file" "$work/out.bmp"); it=$1; im=$2
  echo "  convert:  $it ms, $im KB peak"
  rm -f "$work/out.wmf" "$work/out.cat" "$work/out.bmp"
  awk -v k="$kt" -v c="$ct" -v i="$it" 'BEGIN {
    if (c < 1) c = 1;
    line = sprintf("  keelconv takes %.1f x the time of cat", k / c);
    if (i != "-") line = line sprintf("; convert takes %.1f x the time of keelconv", i / k);
    print line }'
done
