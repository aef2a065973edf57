#!/bin/sh
# Converts a WPG 1.0 file of vector records and bitmaps (at least MEGABYTES,
# default 25) with keelconv, against cat and libwpg's wpg2svg on the same
# file, and reports wall time, peak memory and the ratios.  A second file
# of twice the size shows whether the peak memory grows with the input.
# Usage: bench/wpgmeta/run.sh [BUILD_DIR] [MEGABYTES]   (default: build 25)
set -eu
build=${1:-build}
megabytes=${2:-25}
work=$(mktemp -d "${TMPDIR:-/tmp}/wpgmeta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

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

for size in "$megabytes" $((2 * megabytes)); do
  file="$work/picture-$size.wpg"
  "$build/bench/make_bench_wpg" "$file" "$size"
  echo "picture-$size.wpg: $(stat -c %s "$file") bytes"
  set -- $(measure "$build/bin/keelconv" -q "$file" "$work/out.wmf"); kt=$1; km=$2
  echo "  keelconv: $kt ms, $km KB peak, metafile of $(stat -c %s "$work/out.wmf") bytes"
  set -- $(measure sh -c "cat '$file' > '$work/out.cat'"); ct=$1; cm=$2
  echo "  cat:      $ct ms, $cm KB peak"
  set -- $(measure sh -c "wpg2svg '$file' > '$work/out.svg'"); wt=$1; wm=$2
  echo "  wpg2svg:  $wt ms, $wm KB peak"
  rm -f "$work/out.wmf" "$work/out.cat" "$work/out.svg"
  awk -v k="$kt" -v c="$ct" -v w="$wt" 'BEGIN {
    if (c < 1) c = 1;
    line = sprintf("  keelconv takes %.1f x the time of cat", k / c);
    if (w != "-") line = line sprintf("; wpg2svg takes %.1f x the time of keelconv", w / k);
    print line }'
  rm -f "$file"
done
