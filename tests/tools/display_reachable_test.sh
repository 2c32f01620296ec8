#!/usr/bin/env bash
# tools/display_reachable.sh, which run.sh asks before it opens the window:
# a display is reachable when its socket listens (a file, the abstract
# namespace, TCP for host:N), not merely because DISPLAY is set.
# Usage: display_reachable_test.sh SCRIPT
set -uo pipefail
script=$1
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0

# expect CODE DISPLAY WAYLAND_DISPLAY: what the script says with these two set
# (an empty one unset).
expect() {
  local want=$1 x=$2 w=$3 got
  (
    unset DISPLAY WAYLAND_DISPLAY
    [[ -n $x ]] && export DISPLAY=$x
    [[ -n $w ]] && export WAYLAND_DISPLAY=$w
    export XDG_RUNTIME_DIR=$dir
    exec "$script"
  )
  got=$?
  if [[ $got == "$want" ]]; then
    echo "ok: DISPLAY='$x' WAYLAND_DISPLAY='$w': $got"
  else
    echo "FAILED: DISPLAY='$x' WAYLAND_DISPLAY='$w': exit $got, expected $want"
    failures=$((failures + 1))
  fi
}

# A Unix socket that listens at $1 ("@..." for the abstract namespace) until
# the test ends. Each listener says "up" in a file of its own: one shared
# file would still hold the last listener's word before this one starts.
listeners=0
listen_at() {
  listeners=$((listeners + 1))
  local out=$dir/listen.$listeners
  python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
p = sys.argv[1]
s.bind("\0" + p[1:] if p.startswith("@") else p)
s.listen(1)
print("up", flush=True)
time.sleep(120)' "$1" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q up "$out" 2>/dev/null && return
    sleep 0.05
  done
}

# A display number with no server, as a file or an abstract socket.
free=4990
while [[ -e /tmp/.X11-unix/X$free ]] || grep -q "/tmp/.X11-unix/X$free\$" /proc/net/unix; do
  free=$((free + 1))
done

expect 1 "" ""
expect 1 ":$free" ""
expect 1 ":$free.0" ""
expect 1 "localhost:$free" ""
expect 1 "" "wayland-none"
expect 0 "some/form:of:its:own" ""

# An X server that listens only in the abstract namespace.
listen_at "@/tmp/.X11-unix/X$free"
expect 0 ":$free" ""
expect 0 "unix:$free.0" ""

# A Wayland compositor's socket, by name in XDG_RUNTIME_DIR and by path.
listen_at "$dir/wayland-7"
expect 0 "" "wayland-7"
expect 0 ":$((free + 1))" "$dir/wayland-7"

# A real X server (Xvfb picks its display).
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 5 -nolisten tcp -screen 0 320x240x24 5>"$dir/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 200); do
    [[ -s $dir/display ]] && break
    sleep 0.05
  done
  n=$(tr -d '\n' <"$dir/display")
  if [[ -n $n ]]; then
    expect 0 ":$n" ""
  else
    echo "FAILED: Xvfb tells no display"
    failures=$((failures + 1))
  fi
fi

echo "$failures failure(s)"
[[ $failures == 0 ]]
