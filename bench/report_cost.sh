#!/usr/bin/env bash
# What --report costs: the whole headless run with and without it, the two
# alternating, RUNS times each; prints the median wall and CPU seconds of
# each and the difference. Options after -- go to both runs (e.g. the
# outputs of run.sh: -- --png DIR --every 35 --wav FILE --video FILE).
#
# Usage: bench/report_cost.sh [-n RUNS] [PROGRAM] [-- OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
while getopts "n:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [PROGRAM] [-- OPTION...]" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
program=build/release/src/host/cobaltrune
if [[ $# -gt 0 && $1 != -* ]]; then program=$1; shift; fi
[[ ${1:-} == -- ]] && shift
extra=("$@")
[[ -x $program ]] || { echo "$0: no program at $program" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints "wall_seconds cpu_seconds".
run_once() {
  local TIMEFORMAT='%R %U %S'
  { time "$program" --headless --sound gus --gus-port 220 --time-limit 1200 \
      --events "$work/events.jsonl" "${extra[@]}" "$@" >/dev/null 2>"$work/stderr" || true; } \
    2>"$work/time"
  grep -q 'exit 0 after' "$work/stderr" || { echo "$0: the run failed" >&2; cat "$work/stderr" >&2; exit 1; }
  read -r wall user sys <"$work/time"
  echo "$wall $(echo "$user + $sys" | bc -l)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/without"
: >"$work/with"
for ((r = 0; r < runs; ++r)); do
  run_once >>"$work/without"
  rm -rf "$work/report"
  run_once --report "$work/report" >>"$work/with"
done
for c in without with; do
  printf '%-8s --report: wall %6.2f s  cpu %6.2f s\n' "$c" \
    "$(awk '{ print $1 }' "$work/$c" | median)" "$(awk '{ print $2 }' "$work/$c" | median)"
done
echo "cost of --report: $(echo "$(awk '{ print $1 }' "$work/with" | median) - $(awk '{ print $1 }' "$work/without" | median)" | bc -l | sed 's/^\./0./;s/^-\./-0./') s wall (medians of $runs runs)"
