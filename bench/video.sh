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

wall() {  # wall seconds of a command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$out/err" || [[ $? == 124 ]] || { cat "$out/err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
length() {  # the run's virtual length from its summary line
  sed -n 's/.* after \([0-9.]*\) s,.*/\1/p' "$out/err" | tail -1
}
row() {  # name, wall seconds, virtual seconds
  awk -v n="$1" -v w="$2" -v v="$3" 'BEGIN { printf "%-40s %8.1f s  %6.1fx real time\n", n, w, v / w }'
}

echo "cores: $cores; frames from the demo alone:"
t=$(wall "$demo" "${run[@]}"); len=$(length)
row "demo, no video" "$t" "$len"
t=$(wall "$demo" "${run[@]}" --video "$out/archive.mkv" --video-profile archive)
row "archive (FFV1), $cores cores" "$t" "$len"

share_vf="fps=60,scale=1280:1000:flags=neighbor,scale=1440:1080:flags=bilinear,format=yuv420p"
for profile in native share; do
  t=$(wall "$demo" "${run[@]}" --video "$out/$profile.mp4" --video-profile "$profile")
  row "$profile, $cores cores" "$t" "$len"
  t=$(wall taskset -c $two "$demo" "${run[@]}" --video "$out/$profile.mp4" --video-profile "$profile")
  row "$profile, 2 cores" "$t" "$len"
  vf="scale=640:400:flags=neighbor,format=yuv420p"
  [[ $profile == share ]] && vf=$share_vf
  x264=(ffmpeg -hide_banner -loglevel error -y -i "$out/archive.mkv" -an -vf "$vf"
    -c:v libx264 -preset veryfast -crf 18 -f null -)
  t=$(wall "${x264[@]}")
  row "$profile: x264 alone, $cores cores" "$t" "$len"
  t=$(wall taskset -c $two "${x264[@]}")
  row "$profile: x264 alone, 2 cores" "$t" "$len"
done
