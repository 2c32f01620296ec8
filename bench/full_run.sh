#!/usr/bin/env bash
# The whole headless run as a user starts it (the menus answered, nothing
# else: the automatic Enter ends it), each figure beside its anchor:
#  - run: times real time, and CPU a second of sound against openmpt123
#    rendering the demo's two modules alone (CPU a second of its sound);
#  - watch: the run from part 3 against the same run with --no-auto-key and
#    Enter scripted at the moment the automatic one came (the still-picture
#    watch's cost);
#  - report, png35: the run with --report, and with --png --every 35,
#    against the plain run.
# Medians of RUNS runs (5), every command of a run in turn, so that the
# ratios of one run saw the same load. Given a second program (before and
# after a change), its runs alternate with the first's.
#
# Each program reads the data files of its own build (DATA_DIR for all).
#
# Usage: bench/full_run.sh [-n RUNS] [-d DATA_DIR] [PROGRAM [PROGRAM2]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=5
data=
while getopts "n:d:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    d) data=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-d DATA_DIR] [PROGRAM [PROGRAM2]]" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
bench_programs "$data" "$@"
command -v openmpt123 >/dev/null || { echo "$0: needs openmpt123 (apt-get install openmpt123)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "before: $(bench_load)"

# The anchor: the two modules, rendered at the program's rate.
cp "${data_of[0]}/zt.00d" "$work/effects.s3m"
cp "${data_of[0]}/zt.00e" "$work/credits.s3m"
render=(openmpt123 --render --output-type wav --samplerate 44100 --no-float -q --force
  "$work/effects.s3m" "$work/credits.s3m")
"${render[@]}"
module_seconds=$(stat -c %s "$work/effects.s3m.wav" "$work/credits.s3m.wav" |
  awk '{ s += ($1 - 44) / 4 } END { printf "%.3f", s / 44100 }')

# Each program's run length, and the moment of the automatic Enter from
# part 3 (the watch's anchor scripts it there).
declare -a length key_at
for i in "${!programs[@]}"; do
  p=${programs[$i]}
  length[$i]=$("$p" --headless --data "${data_of[$i]}" --sound gus --gus-port 220 2>&1 >/dev/null |
    sed -n 's/.* after \([0-9.]*\) s,.*/\1/p' | tail -1)
  "$p" --headless --data "${data_of[$i]}" --sound gus --gus-port 220 --events "$work/events.jsonl" 3 \
    >/dev/null 2>&1
  key_at[$i]=$(sed -n 's/^{"t":\([0-9.]*\),.*"event":"key".*"auto":1.*/\1/p' "$work/events.jsonl" |
    head -1)
  [[ -n ${length[$i]} && -n ${key_at[$i]} ]] ||
    { echo "$0: $p: no run length or no automatic Enter from part 3" >&2; exit 1; }
done

run_case() {  # program index, case: prints "wall cpu"
  local p=${programs[$1]}
  local base=(--headless --data "${data_of[$1]}" --sound gus --gus-port 220)
  case $2 in
    plain) bench_time "$p" "${base[@]}" ;;
    png35) rm -rf "$work/png"; bench_time "$p" "${base[@]}" --png "$work/png" --every 35 ;;
    report) rm -rf "$work/report"; bench_time "$p" "${base[@]}" --report "$work/report" ;;
    part3) bench_time "$p" "${base[@]}" 3 ;;
    part3key) bench_time "$p" "${base[@]}" --no-auto-key --keys "${key_at[$1]}:enter" 3 ;;
  esac
}

cases=(plain png35 report part3 part3key)
for ((r = 0; r < runs; ++r)); do
  bench_time "${render[@]}" >>"$work/openmpt"
  for c in "${cases[@]}"; do
    for i in "${!programs[@]}"; do run_case "$i" "$c" >>"$work/$c.$i"; done
  done
done

ratio_row() {  # name, case A, case B (its anchor)
  printf '%-34s' "$1"
  for i in "${!programs[@]}"; do
    printf '  %5.2fx wall %5.2fx cpu    ' "$(bench_ratio "$work/$2.$i" "$work/$3.$i" 1)" \
      "$(bench_ratio "$work/$2.$i" "$work/$3.$i" 2)"
  done
  echo
}

printf '%-34s' ""
for p in "${programs[@]}"; do printf '  %-31s' "$p"; done
echo
printf '%-34s' "run (GUS), times real time"
for i in "${!programs[@]}"; do
  printf '  %5.0fx wall %5.0fx cpu          ' \
    "$(echo "${length[$i]} / $(bench_column "$work/plain.$i" 1)" | bc -l)" \
    "$(echo "${length[$i]} / $(bench_column "$work/plain.$i" 2)" | bc -l)"
done
echo
openmpt_ms=$(echo "1000 * $(bench_column "$work/openmpt" 2) / $module_seconds" | bc -l)
printf '%-34s' "run: CPU a second of sound"
for i in "${!programs[@]}"; do
  ms=$(echo "1000 * $(bench_column "$work/plain.$i" 2) / ${length[$i]}" | bc -l)
  printf '  %5.3f ms = %4.2fx openmpt123       ' "$ms" "$(echo "$ms / $openmpt_ms" | bc -l)"
done
echo
printf '%-34s  %5.3f ms (%s s of sound)\n' "openmpt123, the two modules" "$openmpt_ms" "$module_seconds"
ratio_row "watch: part 3 / key scripted there" part3 part3key
ratio_row "--report / plain run" report plain
ratio_row "--png --every 35 / plain run" png35 plain
echo "medians of $runs runs (ratios taken run by run); after: $(bench_load)"
