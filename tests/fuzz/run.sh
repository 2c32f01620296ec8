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
declare -A share=([pcx]=1 [file]=1 [font]=1 [s3m]=3 [unpack]=1 [part]=8)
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
# Each input's allocations are small and short-lived: a 64 MB quarantine still
# catches a use after free within an input and on into many inputs after it,
# and spares the page faults of cycling through the default 256 MB (the module
# harness's small inputs run about a fifth faster).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
# The harnesses write each input as a file: keep those in memory.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=${TMPDIR:-/dev/shm}

# Seeds made from the real data files, so that mutations start from inputs
# that reach deep into the readers.
seed_folder() {
  local t=$1
  local dir=$build/fuzz-seeds/$t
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

# The longest input each worker tries (max_len target worker). Pictures are
# decoded row by row into a whole screen whatever their size, so the picture
# harness keeps to small inputs (a real picture's header and first rows, or
# runs that fill the screen), which reach the same code three times as fast.
# The module harness's first worker takes whole modules, up to 600 KB: only
# they fill the card and reach its limits, but each costs 5-10 ms, as the
# loader sends every sample byte through the card's ports. Its other workers
# keep to 8 KB, the header, instruments and first patterns (the seeds are cut
# there), and so try the parsing about ten times as often.
max_len() {
  case $1 in
    s3m) if (($2 == 1)); then echo 614400; else echo 8192; fi ;;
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
    "$bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -max_len="$(max_len "$t" "$w")" \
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
executed() { sed -n 's/^stat::number_of_executed_units: *//p' "$@" | awk '{ s += $1 } END { print s + 0 }'; }
by_size() {
  local t=$1 n=$2 w len out=
  declare -A logs_of=()
  for ((w = 1; w <= n; ++w)); do
    len=$(max_len "$t" "$w")
    logs_of[$len]+="$logs/$t.$w.log "
  done
  ((${#logs_of[@]} > 1)) || return 0
  for len in $(printf '%s\n' "${!logs_of[@]}" | sort -n); do
    # shellcheck disable=SC2086 # a list of log files
    out+="$(executed ${logs_of[$len]}) up to $len bytes, "
  done
  echo "$t: ${out%, }"
}
sizes=()
printf '%-8s %8s %14s %10s %9s %9s %6s\n' target workers executions execs/s coverage findings slow
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  # Executions and rates add up over the workers; coverage is the best one's.
  runs=$(executed "$logs/$t".*.log)
  rate=$(cat "$logs/$t".*.log | sed -n 's/^stat::average_exec_per_sec: *//p' | awk '{ s += $1 } END { print s + 0 }')
  cov=$(cat "$logs/$t".*.log | grep -o 'cov: [0-9]*' | awk '$2 > m { m = $2 } END { print m + 0 }')
  found=$(find "$crashes" -newer "$stamp" \( -name "$t-crash-*" -o -name "$t-leak-*" -o -name "$t-oom-*" \) | wc -l)
  slow=$(find "$crashes" -newer "$stamp" \( -name "$t-slow-unit-*" -o -name "$t-timeout-*" \) | wc -l)
  printf '%-8s %8s %14s %10s %9s %9s %6s\n' "$t" "${workers[$i]}" "$runs" "$rate" "$cov" "$found" "$slow"
  sizes+=("$(by_size "$t" "${workers[$i]}")")
done
# Targets whose workers differ in the longest input: executions by that length.
for line in "${sizes[@]}"; do [[ -z $line ]] || echo "$line"; done
[[ $status -eq 0 ]] || echo "a harness stopped on a finding; its log is in $logs" >&2
exit $status
