#!/usr/bin/env bash
# The video encoders' speed, as a user makes a video (the menus answered,
# nothing else: the automatic Enter ends the run), beside the anchor: one
# ffmpeg encoding the same pictures and the same sound with the same
# settings. The anchor's input is made beforehand and not timed: the run's
# lossless archive, decoded to raw 320x200 frames (4:4:4) and a WAV. On
# every core and on two (taskset -c 0,1), for each PROFILE (native; share
# too with -p "native share"): wall and CPU seconds of the program's whole
# run and of the anchor, and their ratios, medians of RUNS runs (3), the
# commands of a run in turn. Given a second program (before and after a
# change), its runs alternate with the first's. Each program reads the data
# files of its own build. Needs a release build, ffmpeg and about 4 GB in
# TMPDIR for the raw frames.
#
# Usage: bench/video.sh [-n RUNS] [-p PROFILES] [PROGRAM [PROGRAM2]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=3
profiles="native"
while getopts "n:p:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    p) profiles=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-p PROFILES] [PROGRAM [PROGRAM2]]" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
programs=("${1:-build/release/src/host/cobaltrune}")
[[ $# -ge 2 ]] && programs+=("$2")
for p in "${programs[@]}"; do
  [[ -x $p ]] || { echo "$0: no program at $p (build the release preset first)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "$0: needs ffmpeg" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/cobalt-video-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "before: $(bench_load)"

run_args() {  # program index
  echo --headless --data "$(dirname "${programs[$1]}")/../../data" --sound gus --gus-port 220
}

# The anchor's input, from the first program's run.
# shellcheck disable=SC2046
"${programs[0]}" $(run_args 0) --video "$work/archive.mkv" --video-profile archive >/dev/null 2>&1
ffmpeg -hide_banner -loglevel error -y -i "$work/archive.mkv" -map 0:v -f rawvideo \
  -pix_fmt yuv444p "$work/frames.yuv" -map 0:a -c:a pcm_s16le "$work/sound.wav"
rm "$work/archive.mkv"

# What the program's profiles ask of ffmpeg, from the same raw pictures.
rate=125875/1796
anchor() {  # profile
  local vf audio=(-c:a aac -b:a 192k) out=(-movflags +faststart "$work/anchor.mp4")
  if [[ $1 == native ]]; then
    vf="scale=640:400:flags=neighbor,format=yuv420p,setsar=5/6"
    out=(-movflags +faststart -video_track_timescale 125875 "$work/anchor.mp4")
  else
    vf="fps=60,scale=1280:1000:flags=neighbor,scale=1440:1080:flags=bilinear,format=yuv420p,setsar=1"
    vf+=" -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv"
  fi
  # shellcheck disable=SC2086
  echo ffmpeg -hide_banner -loglevel error -nostats -y -f rawvideo -pixel_format yuv444p \
    -video_size 320x200 -framerate $rate -i "$work/frames.yuv" -i "$work/sound.wav" \
    -vf $vf -c:v libx264 -preset veryfast -crf 18 "${audio[@]}" "${out[@]}"
}

for profile in $profiles; do
  for cores in all two; do
    pin=()
    [[ $cores == two ]] && pin=(taskset -c "0,1")
    : >"$work/anchor.$profile.$cores"
    for i in "${!programs[@]}"; do : >"$work/run.$profile.$cores.$i"; done
    for ((r = 0; r < runs; ++r)); do
      # shellcheck disable=SC2046
      bench_time "${pin[@]}" $(anchor "$profile") >>"$work/anchor.$profile.$cores"
      for i in "${!programs[@]}"; do
        rm -f "$work/video.mp4"
        # shellcheck disable=SC2046
        bench_time "${pin[@]}" "${programs[$i]}" $(run_args "$i") --video "$work/video.mp4" \
          --video-profile "$profile" >>"$work/run.$profile.$cores.$i"
      done
    done
    a=$work/anchor.$profile.$cores
    printf '%s, %s cores: anchor (one ffmpeg) wall %6.2f s  cpu %6.2f s\n' "$profile" \
      "$([[ $cores == two ]] && echo 2 || nproc)" "$(bench_column "$a" 1)" "$(bench_column "$a" 2)"
    for i in "${!programs[@]}"; do
      f=$work/run.$profile.$cores.$i
      printf '  %-44s wall %6.2f s  cpu %6.2f s = %4.2fx wall, %4.2fx cpu\n' "${programs[$i]}" \
        "$(bench_column "$f" 1)" "$(bench_column "$f" 2)" "$(bench_ratio "$f" "$a" 1)" \
        "$(bench_ratio "$f" "$a" 2)"
    done
  done
done
echo "medians of $runs runs (ratios taken run by run); after: $(bench_load)"
