#!/usr/bin/env bash
# Fuzzes each reader for a while: tests/fuzz/run.sh [seconds per target] [target...]
# Needs the fuzz preset built. New inputs go to build/fuzz/fuzz-work/<target>,
# crashes to build/fuzz/fuzz-crashes/; the checked-in seeds are only read.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-120}
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(pcx file font s3m unpack)
bin=$root/build/fuzz/tests/fuzz
status=0
for t in "${targets[@]}"; do
  work=$root/build/fuzz/fuzz-work/$t
  crashes=$root/build/fuzz/fuzz-crashes
  mkdir -p "$work" "$crashes"
  echo "== $t: ${seconds}s" >&2
  "$bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$crashes/$t-" "$work" "$root/tests/fuzz/corpus/$t" || status=1
done
exit $status
