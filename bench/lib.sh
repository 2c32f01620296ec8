# shellcheck shell=bash
# Shared by the bench scripts (sourced): timing a command, medians, ratios,
# and the machine's load, so that every figure is printed the same way.

# The load average over the last minute, and the cores.
bench_load() {
  echo "load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
}

# Runs a command with its output thrown away; prints "wall cpu" in seconds
# (cpu: user and system of the command and its children). A failing command
# stops the bench, unless its exit code is one of those given in
# BENCH_OK_CODES (default: 0).
bench_time() {
  local TIMEFORMAT='%R %U %S' status=0 out
  out=$(mktemp)
  { time "$@" >/dev/null 2>"$out.err"; } 2>"$out" || status=$?
  if [[ " ${BENCH_OK_CODES:-0} " != *" $status "* ]]; then
    echo "bench: '$*' failed with exit code $status" >&2
    tail -5 "$out.err" >&2
    rm -f "$out" "$out.err"
    exit 1
  fi
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' "$out"
  rm -f "$out" "$out.err"
}

# The median of the numbers on standard input, one a line.
bench_median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Column COLUMN (1: wall, 2: cpu) of a file of "wall cpu" lines, as a median.
bench_column() {
  awk -v c="$2" '{ print $c }' "$1" | bench_median
}

# The median of the ratios A/B taken line by line (the runs alternate, so
# each pair saw the same load), column COLUMN of files A and B.
bench_ratio() {
  paste "$1" "$2" | awk -v c="$3" '{ if ($(c + 2) > 0) print $c / $(c + 2) }' | bench_median
}

# Sets `programs` to the one or two programs given (the release build's
# when none is) and `data_of` to each one's data folder: DATA when it is
# not empty, else the folder of the program's own build.
bench_programs() {  # DATA [PROGRAM [PROGRAM2]]
  local data=$1 i p
  shift
  programs=("${1:-build/release/src/host/cobaltrune}")
  [[ $# -ge 2 ]] && programs+=("$2")
  data_of=()
  for i in "${!programs[@]}"; do
    p=${programs[$i]}
    [[ -x $p ]] || { echo "$0: no program at $p" >&2; exit 1; }
    data_of[$i]=${data:-$(dirname "$p")/../../data}
    [[ -d ${data_of[$i]} ]] || { echo "$0: no data folder at ${data_of[$i]}" >&2; exit 1; }
  done
}
