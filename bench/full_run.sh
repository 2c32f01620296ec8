#!/usr/bin/env bash
# The whole headless run's speed: virtual time over wall time, the median of
# RUNS runs, with the sound card, without sound, and with a PNG picture every
# 35 frames. Given a second program, the runs of the two alternate, so that a
# before/after comparison sees the same load.
#
# Usage: bench/full_run.sh [-n RUNS] [-d DATA_DIR] [PROGRAM [PROGRAM2]]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
data=build/release/data
while getopts "n:d:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    d) data=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-d DATA_DIR] [PROGRAM [PROGRAM2]]" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
programs=("${1:-build/release/src/host/cobaltrune}")
[[ $# -ge 2 ]] && programs+=("$2")
for p in "${programs[@]}"; do
  [[ -x $p ]] || { echo "$0: no program at $p" >&2; exit 1; }
done
[[ -d $data ]] || { echo "$0: no data folder at $data" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A options=(
  [gus]="--sound gus --gus-port 220"
  [none]="--sound none"
  [png35]="--sound gus --gus-port 220 --png $work/png --every 35"
)
cases=(gus none png35)

# One run: prints "virtual_seconds wall_seconds cpu_seconds" (cpu: user and
# system, which a loaded machine stretches far less than the wall time).
run_once() {
  local program=$1 case=$2
  rm -rf "$work/png"
  local TIMEFORMAT='%R %U %S'
  # shellcheck disable=SC2086
  { time "$program" --headless --data "$data" ${options[$case]} --keys 330:enter \
      --time-limit 1200 >/dev/null 2>"$work/stderr" || true; } 2>"$work/time"
  local virtual
  virtual=$(sed -n 's/.* after \([0-9.]*\) s,.*/\1/p' "$work/stderr" | tail -1)
  [[ -n $virtual ]] || { echo "$0: no summary line from $program" >&2; cat "$work/stderr" >&2; exit 1; }
  read -r wall user sys <"$work/time"
  echo "$virtual $wall $(echo "$user + $sys" | bc -l)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for c in "${cases[@]}"; do
  for i in "${!programs[@]}"; do : >"$work/$c.$i"; done
  for ((r = 0; r < runs; ++r)); do
    for i in "${!programs[@]}"; do run_once "${programs[$i]}" "$c" >>"$work/$c.$i"; done
  done
done

printf '%-8s' case
for p in "${programs[@]}"; do printf '  %-32s' "$p"; done
echo
for c in "${cases[@]}"; do
  printf '%-8s' "$c"
  for i in "${!programs[@]}"; do
    virtual=$(awk '{ print $1 }' "$work/$c.$i" | median)
    wall=$(awk '{ print $2 }' "$work/$c.$i" | median)
    cpu=$(awk '{ print $3 }' "$work/$c.$i" | median)
    printf '  %5.0fx wall %5.0fx cpu (%5.2f s)' "$(echo "$virtual / $wall" | bc -l)" \
      "$(echo "$virtual / $cpu" | bc -l)" "$cpu"
  done
  echo
done
echo "medians of $runs runs: virtual time of the run over its wall time and over its CPU time"
