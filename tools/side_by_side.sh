#!/usr/bin/env bash
# One start part on every machine the demo can run on, side by side in one
# video: a panel a machine (640x480, 4:3) under its name, the sound of the
# default machine. Each machine's run is recorded headless and losslessly,
# all at once, then ffmpeg puts the panels next to each other.
#
# Usage: tools/side_by_side.sh [-p PROGRAM] [-d DATA_DIR] [-t SECONDS] [-r REPORTS_DIR]
#                              START_PART OUT.mp4
#   -t SECONDS      end every run there (default: each run to its end)
#   -r REPORTS_DIR  also each machine's run report, in REPORTS_DIR/<machine>/
set -euo pipefail

usage() {
  echo "usage: $0 [-p PROGRAM] [-d DATA_DIR] [-t SECONDS] [-r REPORTS_DIR] START_PART OUT.mp4" >&2
  exit 64
}

program=
data=
limit=
reports=
while getopts "p:d:t:r:" opt; do
  case $opt in
    p) program=$OPTARG ;;
    d) data=$OPTARG ;;
    t) limit=$OPTARG ;;
    r) reports=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 2 ]] || usage
start=$1
out=$2
[[ $start =~ ^[0-5]$ ]] || { echo "$0: START_PART is 0 to 5, not '$start'" >&2; exit 64; }
[[ -z $limit || $limit =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "$0: -t needs seconds, not '$limit'" >&2; exit 64; }
case $out in
  *.mp4 | *.mkv | *.mov) ;;
  *) echo "$0: OUT is a .mp4, .mkv or .mov file, not '$out'" >&2; exit 64 ;;
esac
if [[ -z $program ]]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  program=$here/build/release/src/host/cobaltrune
  [[ -x $program ]] || program=$(command -v cobaltrune || true)
fi
[[ -n $program && -x $program ]] || { echo "$0: no cobaltrune program (give -p)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "$0: ffmpeg is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The machines and their titles; the default one gives the sound.
names=()
default=0
while read -r name title; do
  if [[ $title == *" (the default)" ]]; then
    title=${title% (the default)}
    default=${#names[@]}
  fi
  printf '%s' "$title" >"$work/$name.title"
  names+=("$name")
done < <("$program" --list-machines)
[[ ${#names[@]} -gt 0 ]] || { echo "$0: $program lists no machines" >&2; exit 1; }

args=(--headless --sound gus --gus-port 220 --video-profile archive --hold-end 2)
[[ -n $data ]] && args+=(--data "$data")
[[ -n $limit ]] && args+=(--time-limit "$limit")

[[ -n $reports ]] && mkdir -p -- "$reports"
echo "recording start part $start on ${names[*]} ..." >&2
pids=()
for name in "${names[@]}"; do
  more=()
  [[ -n $reports ]] && more=(--report "$reports/$name")
  "$program" "${args[@]}" --machine "$name" --video "$work/$name.mkv" "${more[@]}" "$start" \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  code=0
  wait "${pids[$i]}" || code=$?
  # 124: the time limit ended the run, as asked.
  if [[ $code -ne 0 && $code -ne 124 ]] || [[ ! -s $work/${names[$i]}.mkv ]]; then
    echo "$0: the run on ${names[$i]} failed (exit $code):" >&2
    tail -5 "$work/${names[$i]}.err" >&2
    exit 1
  fi
done

# Each panel nearest-neighbour to 640x480 under a 40-pixel band with the
# machine's name; the panels side by side, held on their last picture until
# the longest run ends.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[[ -f $font ]] && font="fontfile=$font" || font="font=Sans"
inputs=()
graph=
stack=
for i in "${!names[@]}"; do
  inputs+=(-i "$work/${names[$i]}.mkv")
  graph+="[$i:v]scale=640:480:flags=neighbor,setsar=1,pad=640:520:0:40,"
  graph+="drawtext=$font:textfile=$work/${names[$i]}.title:fontcolor=white:fontsize=24:"
  graph+="x=(w-text_w)/2:y=9[p$i];"
  stack+="[p$i]"
done
graph+="${stack}hstack=inputs=${#names[@]}[v]"
echo "composing $out ..." >&2
ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" -filter_complex "$graph" \
  -map "[v]" -map "$default:a" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p \
  -c:a aac -b:a 192k -- "$out"
echo "$out: start part $start on ${names[*]}, the sound of ${names[$default]}" >&2
