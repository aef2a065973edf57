# Shared by the benchmarks (sourced): wall time, peak memory, and the row that
# bench/run-all gathers into one table.  POSIX sh.

# Milliseconds, to the microsecond, of the fastest of BENCH_RUNS runs (default
# 5) of a command, so that a cold cache or a busy moment does not count.
# When BENCH_PREPARE is set, that shell command runs before each run, untimed
# (a program that changes its machine needs it put back).  When BENCH_STDIN
# names a file, each run reads it from its start as standard input (a shell
# started to redirect it would be timed with the command).  Prints "-" when
# the command fails.
bench_ms() {
  # bash reads the clock without starting a process; date(1) would add its
  # own start, about a millisecond, to every figure.
  if command -v bash > /dev/null; then
    bash -c '
      best=
      for ((i = 0; i < ${BENCH_RUNS:-5}; i++)); do
        if [ -n "${BENCH_PREPARE:-}" ]; then sh -c "$BENCH_PREPARE" > /dev/null 2>&1; fi
        if [ -n "${BENCH_STDIN:-}" ]; then exec < "$BENCH_STDIN"; fi
        s=${EPOCHREALTIME/[.,]/}
        "$@" > /dev/null 2>&1 || { echo "-"; exit 0; }
        e=${EPOCHREALTIME/[.,]/}
        if [ -z "$best" ] || [ $((e - s)) -lt "$best" ]; then best=$((e - s)); fi
      done
      printf "%d.%03d\n" $((best / 1000)) $((best % 1000))' bench_ms "$@"
    return 0
  fi
  _best=
  _i=0
  while [ "$_i" -lt "${BENCH_RUNS:-5}" ]; do
    _i=$((_i + 1))
    bench_prepare
    _s=$(date +%s%N)
    bench_stdin "$@" > /dev/null 2>&1 || { echo "-"; return 0; }
    _e=$(date +%s%N)
    _ns=$((_e - _s))
    if [ -z "$_best" ] || [ "$_ns" -lt "$_best" ]; then _best=$_ns; fi
  done
  awk -v n="$_best" 'BEGIN { printf "%.3f\n", n / 1e6 }'
}

bench_prepare() {
  if [ -n "${BENCH_PREPARE:-}" ]; then sh -c "$BENCH_PREPARE" > /dev/null 2>&1; fi
}

# Runs a command with BENCH_STDIN, when set, as its standard input.
bench_stdin() {
  if [ -n "${BENCH_STDIN:-}" ]; then "$@" < "$BENCH_STDIN"; else "$@"; fi
}

# Peak resident set of one run of a command, in kB ("-" when it fails).
bench_peak_kb() {
  bench_prepare
  bench_stdin /usr/bin/time -f '%M' -o "${TMPDIR:-/tmp}/bench-peak.$$" "$@" > /dev/null 2>&1 || { echo "-"; return 0; }
  cat "${TMPDIR:-/tmp}/bench-peak.$$"
  rm -f "${TMPDIR:-/tmp}/bench-peak.$$"
}

# The yardstick: the same bytes read and written.
bench_cat_ms() {  # IN OUT
  bench_ms sh -c "cat '$1' > '$2'"
}

# The floor: reading the input and writing as many bytes as our output has,
# with nothing done in between.  Run after ours, so OUT holds our output.
bench_floor_ms() {  # IN OUT
  _bytes=$(stat -c %s "$2")
  bench_ms sh -c "cat '$1' > /dev/null && head -c $_bytes /dev/zero > '$2.floor'"
  rm -f "$2.floor"
}

# Instructions per input byte of one run of a command, every process it
# starts included, counted by callgrind: unlike the time, the load of the
# machine does not move it.  "-" without valgrind or when the command fails.
bench_instr_per_byte() {  # IN COMMAND...
  _in=$1
  shift
  command -v valgrind > /dev/null || { echo "-"; return 0; }
  _cg=$(mktemp -d "${TMPDIR:-/tmp}/bench-cg.XXXXXX")
  bench_prepare
  if bench_stdin valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$_cg/cg.%p" "$@" > /dev/null 2>&1; then
    cat "$_cg"/cg.* | awk -v bytes="$(stat -c %s "$_in")" '
      /^totals:/ { n += $2 }
      END { if (n > 0 && bytes > 0) printf "%.1f\n", n / bytes; else print "-" }'
  else
    echo "-"
  fi
  rm -rf "$_cg"
}

# A file's size for a row's input column: "12 MB", or "340 kB" below 1 MB.
bench_size() {  # FILE
  _n=$(stat -c %s "$1")
  if [ "$_n" -ge 1000000 ]; then echo "$((_n / 1000000)) MB"; else echo "$((_n / 1000)) kB"; fi
}

# Stops the benchmark when a program it needs is missing.
bench_need() {  # WHAT-TO-INSTALL PROGRAM...
  _what=$1
  shift
  for _p in "$@"; do
    command -v "$_p" > /dev/null || [ -x "$_p" ] || { echo "needs $_what ($_p)" >&2; exit 1; }
  done
}

# One row of the table: what ran, on what input, our time and peak memory,
# the yardstick, and each peer as NAME=MS.  Two names are not peers:
# floor=MS (bench_floor_ms) and instr=N (bench_instr_per_byte) fill their own
# columns.  Printed readably, and appended to $BENCH_ROWS (tab-separated)
# when run-all asks for it.
bench_row() {  # NAME INPUT OURS_MS OURS_KB CAT_MS [PEER=MS...]
  _name=$1 _input=$2 _ours=$3 _kb=$4 _cat=$5
  shift 5
  printf '%-10s %-34s ours %10s ms  peak %8s kB  cat %9s ms' "$_name" "$_input" "$_ours" "$_kb" "$_cat"
  for _p in "$@"; do
    case $_p in
      instr=*) printf '  instr/B %s' "${_p#*=}" ;;
      *) printf '  %s %s ms' "${_p%%=*}" "${_p#*=}" ;;
    esac
  done
  printf '\n'
  if [ -n "${BENCH_ROWS:-}" ]; then
    printf '%s\t%s\t%s\t%s\t%s' "$_name" "$_input" "$_ours" "$_kb" "$_cat" >> "$BENCH_ROWS"
    for _p in "$@"; do printf '\t%s' "$_p" >> "$BENCH_ROWS"; done
    printf '\n' >> "$BENCH_ROWS"
  fi
}
