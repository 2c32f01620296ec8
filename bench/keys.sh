#!/usr/bin/env bash
# Scripted keys: the wall time of a headless run with COUNT keys (1000) at
# 10.00 s on, 10 ms apart, against the same run without them, medians of
# RUNS (5) runs. Usage: bench/keys.sh [-n RUNS] [COUNT] [PROGRAM]
set -euo pipefail
runs=5
if [[ ${1:-} == -n ]]; then runs=$2; shift 2; fi
count=${1:-1000}
program=${2:-build/release/src/host/cobaltrune}
keys=$(awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) printf "%s%.2f:a", (i ? "," : ""), 10 + i / 100 }')
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
wall() {
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f %e "$program" --headless --sound gus --gus-port 220 --time-limit 30 "$@" \
      2>&1 >/dev/null | tail -1
  done | median
}
echo "no keys:   $(wall) s wall"
echo "$count keys: $(wall --keys "$keys") s wall"
