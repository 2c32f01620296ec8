#!/usr/bin/env bash
# What the live window costs: runs the demo from start part 3 in a window of
# an X server of its own (Xvfb, 1280x1024) with SDL's dummy audio driver for
# a while, then prints the program's CPU (all its threads, user + system) as
# a percentage of one core, its peak resident memory, and the X server's CPU
# over the same time.
#
# Usage: bench/live_window.sh [PROGRAM] [SECONDS] [-- OPTION...]
#   PROGRAM  default build/release/src/host/cobaltrune
#   SECONDS  default 20
#   OPTION   passed to the program, e.g. -- --scale 2 --renderer software
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/src/host/cobaltrune}")
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
[[ ${1:-} == -- ]] && shift
extra=("$@")

tmp=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# CPU ticks (user + system, every thread) a process has used so far.
ticks() {
  # Fields after the command name, which is in parentheses and may hold spaces.
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat")
  awk '{ print $12 + $13 }' <<<"$rest"
}

mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ac 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
read -r display <"$tmp/display"
export DISPLAY=:$display SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY

hz=$(getconf CLK_TCK)
(cd "$tmp" && exec "$program" --sound gus --gus-port 220 "${extra[@]}" 3 \
  >"$tmp/out.txt" 2>"$tmp/err.txt" </dev/null) &
program_pid=$!
x0=$(ticks "$xvfb_pid")
start=$(date +%s.%N)
sleep "$seconds"
if ! kill -0 "$program_pid" 2>/dev/null; then
  echo "the program ended early:" >&2
  cat "$tmp/err.txt" >&2
  exit 1
fi
p1=$(ticks "$program_pid")
x1=$(ticks "$xvfb_pid")
end=$(date +%s.%N)
rss_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$program_pid/status")
kill -INT "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=

awk -v p="$p1" -v x="$((x1 - x0))" -v hz="$hz" -v s="$start" -v e="$end" -v rss="$rss_kb" \
  -v opts="${extra[*]}" 'BEGIN {
    wall = e - s
    printf "options: %s\n", (opts == "" ? "(none)" : opts)
    printf "cpu: %.1f %% of one core over %.1f s\n", 100 * p / hz / wall, wall
    printf "peak rss: %.1f MB\n", rss / 1024
    printf "xvfb cpu: %.1f %% of one core\n", 100 * x / hz / wall
  }'
# What the program said about itself (with --verbose: renderer, first picture).
grep -v '^$' "$tmp/err.txt" | sed 's/^/stderr: /' || true
