#!/usr/bin/env bash
# The headless run's speed on every machine the demo can run on: from start
# part 3 as a user starts it (the automatic Enter ends it) with the sound card, without sound, and with a PNG
# picture every 35 frames, virtual time over wall time and over CPU time,
# medians of RUNS runs. A slower machine draws fewer frames of the warp but
# waits as long, so the figures should hold on all of them.
#
# Usage: bench/machines.sh [-n RUNS] [-d DATA_DIR] [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
data=build/release/data
while getopts "n:d:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    d) data=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-d DATA_DIR] [PROGRAM]" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
program=${1:-build/release/src/host/cobaltrune}
[[ -x $program ]] || { echo "$0: no program at $program" >&2; exit 1; }
[[ -d $data ]] || { echo "$0: no data folder at $data" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A options=(
  [gus]="--sound gus --gus-port 220"
  [none]="--sound none"
  [png35]="--sound gus --gus-port 220 --png $work/png --every 35"
)
cases=(gus none png35)
mapfile -t machines < <("$program" --list-machines | awk '{ print $1 }')

# One run: prints "virtual_seconds wall_seconds cpu_seconds".
run_once() {
  local machine=$1 case=$2
  rm -rf "$work/png"
  local TIMEFORMAT='%R %U %S'
  # shellcheck disable=SC2086
  { time "$program" --headless --data "$data" --machine "$machine" ${options[$case]} \
      --time-limit 1200 3 >/dev/null 2>"$work/stderr" || true; } 2>"$work/time"
  local virtual
  virtual=$(sed -n 's/.* after \([0-9.]*\) s,.*/\1/p' "$work/stderr" | tail -1)
  [[ -n $virtual ]] || { echo "$0: no summary line" >&2; cat "$work/stderr" >&2; exit 1; }
  read -r wall user sys <"$work/time"
  echo "$virtual $wall $(echo "$user + $sys" | bc -l)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The machines in turn within each round, so that they see the same load.
for c in "${cases[@]}"; do
  for m in "${machines[@]}"; do : >"$work/$c.$m"; done
  for ((r = 0; r < runs; ++r)); do
    for m in "${machines[@]}"; do run_once "$m" "$c" >>"$work/$c.$m"; done
  done
done

printf '%-12s' machine
for c in "${cases[@]}"; do printf '  %-28s' "$c"; done
echo
for m in "${machines[@]}"; do
  printf '%-12s' "$m"
  for c in "${cases[@]}"; do
    virtual=$(awk '{ print $1 }' "$work/$c.$m" | median)
    wall=$(awk '{ print $2 }' "$work/$c.$m" | median)
    cpu=$(awk '{ print $3 }' "$work/$c.$m" | median)
    printf '  %5.0fx wall %5.0fx cpu      ' "$(echo "$virtual / $wall" | bc -l)" \
      "$(echo "$virtual / $cpu" | bc -l)"
  done
  echo
done
echo "from start part 3, medians of $runs runs: virtual time over wall time and over CPU time; load average $(cut -d" " -f1 /proc/loadavg) on $(nproc) cores"
echo "goals: gus 500x, none 700x, png35 300x real time"
