#!/usr/bin/env bash
# Fuzzes the readers side by side: tests/fuzz/run.sh [seconds] [target[:workers]...]
# Every target runs for the given time at once, in as many processes as it
# has workers (by default the machine's cores shared out by how costly an
# input of each harness is), and a table of executions, coverage and
# findings follows. Needs the fuzz preset built (cmake --preset fuzz &&
# cmake --build --preset fuzz). The workers of a target share its folder of
# new inputs, build/fuzz/fuzz-work/<target>; findings go to
# build/fuzz/fuzz-crashes/; the checked-in seeds are only read. The picture,
# module and whole-part harnesses are also seeded with the generator's own
# files from build/fuzz/data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-120}
shift || true
cores=$(nproc)
# Workers on a 15-core machine; fewer cores give each target fewer, at least one.
declare -A share=([pcx]=1 [file]=1 [font]=1 [s3m]=1 [unpack]=1 [part]=10)
[[ $# -eq 0 ]] && set -- pcx file font s3m unpack part
targets=() workers=()
for t in "$@"; do
  name=${t%%:*}
  [[ -n ${share[$name]:-} ]] || { echo "$0: no harness named $name" >&2; exit 64; }
  if [[ $t == *:* ]]; then n=${t#*:}; else n=$((share[$name] * cores / 15)); fi
  [[ $n =~ ^[0-9]+$ ]] || { echo "$0: $t: workers must be a number" >&2; exit 64; }
  targets+=("$name") workers+=($((n > 0 ? n : 1)))
done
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

# Pictures are decoded row by row into a whole screen whatever their size, so
# the picture harness keeps to small inputs (a real picture's header and
# first rows, or runs that fill the screen), which reach the same code three
# times as fast.
max_len() {
  case $1 in
    s3m) echo 614400 ;;
    part | file) echo 70000 ;;
    *) echo 8192 ;;
  esac
}

# Findings of earlier runs stay in their folder; the table counts this run's.
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
pids=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  work=$build/fuzz-work/$t
  mkdir -p "$work"
  seeds=$(seed_folder "$t")
  rm -f "$logs/$t".*.log
  for ((w = 1; w <= workers[i]; ++w)); do
    "$bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -max_len="$(max_len "$t")" \
      -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$crashes/$t-" \
      "$work" "$root/tests/fuzz/corpus/$t" "$seeds" >"$logs/$t.$w.log" 2>&1 &
    pids+=($!)
  done
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

# Findings are crashes, leaks and memory blow-ups; slow inputs and time-outs
# are counted apart, as on a busy machine they may only mean a starved run
# (replay one with the harness to tell).
printf '%-8s %8s %14s %10s %9s %9s %6s\n' target workers executions execs/s coverage findings slow
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  # Executions and rates add up over the workers; coverage is the best one's.
  runs=$(cat "$logs/$t".*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ s += $1 } END { print s + 0 }')
  rate=$(cat "$logs/$t".*.log | sed -n 's/^stat::average_exec_per_sec: *//p' | awk '{ s += $1 } END { print s + 0 }')
  cov=$(cat "$logs/$t".*.log | grep -o 'cov: [0-9]*' | awk '$2 > m { m = $2 } END { print m + 0 }')
  found=$(find "$crashes" -newer "$stamp" \( -name "$t-crash-*" -o -name "$t-leak-*" -o -name "$t-oom-*" \) | wc -l)
  slow=$(find "$crashes" -newer "$stamp" \( -name "$t-slow-unit-*" -o -name "$t-timeout-*" \) | wc -l)
  printf '%-8s %8s %14s %10s %9s %9s %6s\n' "$t" "${workers[$i]}" "$runs" "$rate" "$cov" "$found" "$slow"
done
[[ $status -eq 0 ]] || echo "a harness stopped on a finding; its log is in $logs" >&2
exit $status
