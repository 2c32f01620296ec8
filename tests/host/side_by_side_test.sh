#!/usr/bin/env bash
# The side-by-side video of a short run: one panel a machine under its name
# (1920x520 for three), the default machine's sound, and a clear refusal of a
# bad start part. Usage: side_by_side_test.sh PROGRAM DATA_DIR
set -euo pipefail
program=$1
data=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/tools/side_by_side.sh" -p "$program" -d "$data" -t 2 -r "$work/reports" 4 "$work/out.mp4" 2>"$work/err"
streams=$(ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 "$work/out.mp4")
grep -qx "video,1920,520" <<<"$streams" || { echo "video stream: $streams"; exit 1; }
grep -q "^audio" <<<"$streams" || { echo "no sound: $streams"; exit 1; }
for m in $("$program" --list-machines | awk '{ print $1 }'); do
  [[ -s $work/reports/$m/index.html ]] || { echo "no report for $m"; exit 1; }
done
grep -q "the sound of 486dx2-66" "$work/err" || { cat "$work/err"; exit 1; }
code=0
"$here/tools/side_by_side.sh" -p "$program" 7 "$work/x.mp4" 2>"$work/err" || code=$?
[[ $code -eq 64 ]] && grep -q "START_PART is 0 to 5" "$work/err" || { echo "bad start part: $code"; cat "$work/err"; exit 1; }
echo ok
