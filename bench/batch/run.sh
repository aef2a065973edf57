#!/bin/sh
# The batch form: COUNT (default 2000) corpus files of every kind, copies of
# the sample files under numbered names, converted by keelconv with as many
# jobs as processors and with one job, against cat of all inputs into one
# file and against the floor (reading every input, writing as many bytes in
# as many files).  Pictures become metafiles, metafiles PICTs.
# Usage: bench/batch/run.sh [BUILD_DIR] [COUNT]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
build=$(cd "${1:-$here/../../build}" && pwd)
count=${2:-2000}
corpus=${KEEL_CORPUS_DIR:-$here/../../../shared/corpus}
keel="$build/bin/keelconv"
bench_need "keelconv (build it)" "$keel"
[ -d "$corpus" ] || { echo "no corpus at $corpus (set KEEL_CORPUS_DIR)" >&2; exit 1; }
jobs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/pictures" "$work/metafiles"

# The samples that convert, each with the batch it belongs to.
find "$corpus" -type f ! -name '*.md' ! -name '*.txt' ! -name '*.tsv' | sort > "$work/samples"
while read -r sample; do
  if "$keel" -q --to wmf "$sample" "$work/try.wmf" 2> /dev/null; then
    echo "pictures $sample"
  elif "$keel" -q --to pict "$sample" "$work/try.pct" 2> /dev/null; then
    echo "metafiles $sample"
  fi
done < "$work/samples" > "$work/good"
samples=$(wc -l < "$work/good")
[ "$samples" -gt 0 ] || { echo "no sample converts" >&2; exit 1; }

n=0
while [ "$n" -lt "$count" ]; do
  while read -r kind sample; do
    [ "$n" -lt "$count" ] || break
    cp "$sample" "$work/$kind/$(printf '%05d' "$n")-$(basename "$sample")"
    n=$((n + 1))
  done < "$work/good"
done
bytes=$(cat "$work"/pictures/* "$work"/metafiles/* | wc -c)

cat > "$work/batch" <<SCRIPT
'$keel' -q --to wmf -o '$work/out/wmf' -j "\$1" '$work'/pictures/* &&
'$keel' -q --to pict -o '$work/out/pict' -j "\$1" '$work'/metafiles/*
SCRIPT
cat "$work"/pictures/* "$work"/metafiles/* > /dev/null  # warm the page cache

BENCH_RUNS=${BENCH_RUNS:-3}
# The outputs of the run before go before each run, untimed: removing 2,000
# files takes 90-370 ms, as long as the whole batch with every processor.
BENCH_PREPARE="rm -rf '$work/out'"
export BENCH_PREPARE
tn=$(bench_ms sh "$work/batch" "$jobs")
mn=$(bench_peak_kb sh "$work/batch" "$jobs")
t1=$(bench_ms sh "$work/batch" 1)
written=$(cat "$work"/out/wmf/* "$work"/out/pict/* | wc -c)
each=$((written / count + 1))
BENCH_PREPARE="rm -rf '$work/floor'"
ct=$(bench_ms sh -c "cat '$work'/pictures/* '$work'/metafiles/* > '$work/cat.out'")
ft=$(bench_ms sh -c "mkdir '$work/floor' &&
  cat '$work'/pictures/* '$work'/metafiles/* > /dev/null &&
  head -c $written /dev/zero | split -a 5 -b $each - '$work/floor/'")
bench_row batch "$count corpus files, -j $jobs ($((bytes / 1000000)) MB)" "$tn" "$mn" "$ct" floor="$ft" serial="$t1"
