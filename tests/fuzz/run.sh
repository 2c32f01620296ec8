#!/usr/bin/env bash
# Fuzzes the readers side by side: tests/fuzz/run.sh [seconds] [target...]
# Every target runs for the given time at once, one process each, and a table
# of executions, coverage and findings follows. Needs the fuzz preset built
# (cmake --preset fuzz && cmake --build --preset fuzz). New inputs go to
# build/fuzz/fuzz-work/<target>, findings to build/fuzz/fuzz-crashes/; the
# checked-in seeds are only read. The module and whole-part harnesses are
# also seeded with the generator's own files from build/fuzz/data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-120}
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(pcx file font s3m unpack part)
build=$root/build/fuzz
bin=$build/tests/fuzz
data=$build/data
crashes=$build/fuzz-crashes
logs=$build/fuzz-logs
mkdir -p "$crashes" "$logs"
# The harnesses write each input as a file: keep those in memory.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=${TMPDIR:-/dev/shm}

# Seeds made from the real data files, so that mutations start from inputs
# that reach deep into the readers.
seed_folder() {
  local t=$1 dir=$build/fuzz-seeds/$t
  rm -rf "$dir" && mkdir -p "$dir"
  case $t in
    s3m) cp "$data/zt.00d" "$data/zt.00e" "$dir/" ;;
    pcx) for f in 001 002 008 013 015; do cp "$data/zt.$f" "$dir/"; done ;;
    font) cp "$data/zt.012" "$dir/" ;;
    part)
      # The first byte picks the file the part reads (see fuzz_part.cpp).
      local files=(012 012 012 003 008 017 016 001 011 000 002 013 014 015) i
      for i in "${!files[@]}"; do
        { printf "\\x$(printf %02x "$i")"; cat "$data/zt.${files[$i]}"; } >"$dir/$i.bin"
      done ;;
  esac
  echo "$dir"
}

max_len() {
  case $1 in
    s3m) echo 614400 ;;
    part | pcx | file) echo 70000 ;;
    *) echo 8192 ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  work=$build/fuzz-work/$t
  mkdir -p "$work"
  "$bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -max_len="$(max_len "$t")" \
    -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$crashes/$t-" \
    "$work" "$root/tests/fuzz/corpus/$t" "$(seed_folder "$t")" >"$logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

# Findings are crashes, leaks and memory blow-ups; slow inputs and time-outs
# are counted apart, as on a busy machine they may only mean a starved run
# (replay one with the harness to tell).
printf '%-8s %14s %10s %9s %9s %6s\n' target executions execs/s coverage findings slow
for t in "${targets[@]}"; do
  log=$logs/$t.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo 0)
  found=$(find "$crashes" \( -name "$t-crash-*" -o -name "$t-leak-*" -o -name "$t-oom-*" \) | wc -l)
  slow=$(find "$crashes" \( -name "$t-slow-unit-*" -o -name "$t-timeout-*" \) | wc -l)
  printf '%-8s %14s %10s %9s %9s %6s\n' "$t" "${runs:-0}" "${rate:-0}" "${cov:-0}" "$found" "$slow"
done
[[ $status -eq 0 ]] || echo "a harness stopped on a finding; its log is in $logs" >&2
exit $status
