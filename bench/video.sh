#!/usr/bin/env bash
# The video encoders' speed: wall time and times real time of a headless run
# to each profile, on every core and on two (taskset), beside one ffmpeg with
# x264 alone encoding the same frames (decoded from a lossless archive of the
# run). Usage: bench/video.sh [SECONDS] (default: the full run, which a key
# at 330 s ends as the reference figures' did). Needs a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
demo=build/release/src/host/cobaltrune
[[ -x $demo ]] || { echo "build the release preset first" >&2; exit 1; }
out=$(mktemp -d /tmp/cobalt-video-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
run=(--headless --sound gus --gus-port 220 --keys 330:enter)
[[ $# -gt 0 ]] && run+=(--time-limit "$1")
cores=$(nproc)
two=0,1

measure() {  # "wall cpu" seconds of a command, its children's CPU (user + system) included
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>"$out/err"; } 2>"$out/time" || [[ $? == 124 ]] ||
    { cat "$out/err" >&2; exit 1; }
  awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$out/time"
}
length() {  # the run's virtual length from its summary line
  sed -n 's/.* after \([0-9.]*\) s,.*/\1/p' "$out/err" | tail -1
}
row() {  # name, "wall cpu" seconds, virtual seconds
  awk -v n="$1" -v t="$2" -v v="$3" 'BEGIN {
    split(t, f, " ");
    printf "%-36s %7.1f s wall %6.1fx real time %8.1f s CPU (%4.1f cores)\n", n, f[1], v / f[1], f[2], f[2] / f[1] }'
}

echo "cores: $cores; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
t=$(measure "$demo" "${run[@]}"); len=$(length)
row "demo, no video" "$t" "$len"
t=$(measure "$demo" "${run[@]}" --video "$out/archive.mkv" --video-profile archive)
row "archive (FFV1), $cores cores" "$t" "$len"

share_vf="fps=60,scale=1280:1000:flags=neighbor,scale=1440:1080:flags=bilinear,format=yuv420p"
for profile in native share; do
  t=$(measure "$demo" "${run[@]}" --video "$out/$profile.mp4" --video-profile "$profile")
  row "$profile, $cores cores" "$t" "$len"
  t=$(measure taskset -c $two "$demo" "${run[@]}" --video "$out/$profile.mp4" --video-profile "$profile")
  row "$profile, 2 cores" "$t" "$len"
  vf="scale=640:400:flags=neighbor,format=yuv420p"
  [[ $profile == share ]] && vf=$share_vf
  x264=(ffmpeg -hide_banner -loglevel error -y -i "$out/archive.mkv" -an -vf "$vf"
    -c:v libx264 -preset veryfast -crf 18 -f null -)
  t=$(measure "${x264[@]}")
  row "$profile: x264 alone, $cores cores" "$t" "$len"
  t=$(measure taskset -c $two "${x264[@]}")
  row "$profile: x264 alone, 2 cores" "$t" "$len"
done
