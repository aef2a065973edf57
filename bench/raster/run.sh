#!/bin/sh
# Converts a 24-bit BMP and a three-plane 24-bit PCX of about 20 MB each
# with keelconv, against cat and ImageMagick's convert (to BMP) on the same
# files, and reports wall time (best of three), peak memory and the ratios.
# Usage: bench/raster/run.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/raster-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_rasters" "$work/picture.bmp" "$work/picture.pcx"

# Prints "milliseconds peak-kilobytes" for one command.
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

for file in "$work/picture.bmp" "$work/picture.pcx"; do
  echo "$(basename "$file"): $(stat -c %s "$file") bytes"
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
