#!/usr/bin/env bash
# Seeking by replay: the wall time of a seek, medians of RUNS runs.
#  - to 280 s with the sound card and no output (the run ends 0.1 s later);
#  - headless --seek 75, 150 and 230 with the card at 220h, a key at 235 s and
#    a time limit of 240 s, recording frames.idx and the WAV; each is checked
#    against an unbroken run's records and samples from T on.
#
# Usage: bench/seek.sh [-n RUNS] [-d DATA_DIR] [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
data=build/release/data
while getopts "n:d:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    d) data=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-d DATA_DIR] [PROGRAM]" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
program=${1:-build/release/src/host/cobaltrune}
[[ -x $program ]] || { echo "$0: no program at $program" >&2; exit 1; }
[[ -d $data ]] || { echo "$0: no data folder at $data" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gus=(--headless --data "$data" --sound gus --gus-port 220)
recorded=("${gus[@]}" --keys 235:space --time-limit 240)

# One run of the program with these options: prints "wall cpu" in seconds.
timed() {
  local TIMEFORMAT='%R %U %S'
  { time env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" >/dev/null 2>"$work/stderr" ||
      true; } 2>"$work/time"
  read -r wall user sys <"$work/time"
  echo "$wall $(echo "$user + $sys" | bc -l)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

report() {  # name, file of "wall cpu" lines
  printf '%-28s wall %6.3f s   cpu %6.3f s\n' "$1" "$(awk '{ print $1 }' "$2" | median)" \
    "$(awk '{ print $2 }' "$2" | median)"
}

# The seek's records and samples are the unbroken run's from T on.
check() {  # T, folder of the seek's run
  python3 - "$work/whole" "$2" "$1" <<'PY'
import math, sys
whole, seek, t = sys.argv[1], sys.argv[2], float(sys.argv[3])
def records(data):  # frames.idx version 2: a 16-byte header, records with their length
    if data[:8] != b"CRFRAMES" or int.from_bytes(data[8:12], "little") != 2:
        sys.exit("frames.idx: not a file of version 2 (no CRFRAMES header)")
    at, out = int.from_bytes(data[12:16], "little"), []
    while at < len(data):
        length = int.from_bytes(data[at + 4:at + 8], "little")
        out.append(data[at:at + length])
        at += length
    return out
a = records(open(whole + "/frames.idx", "rb").read())
b = records(open(seek + "/frames.idx", "rb").read())
first = b[0][:4] if b else b""
start = next((i for i, r in enumerate(a) if r[:4] == first), len(a))
frames_ok = len(b) > 0 and a[start:] == b
wa = open(whole + "/sound.wav", "rb").read()[44:]
wb = open(seek + "/sound.wav", "rb").read()[44:]
wav_ok = wa[4 * math.ceil(t * 44100):] == wb
print("frames.idx %s (%d records from frame %d), WAV %s (%d samples)" % (
    "identical" if frames_ok else "DIFFERENT", len(b), int.from_bytes(first, "little"),
    "identical" if wav_ok else "DIFFERENT", len(wb) // 4))
sys.exit(0 if frames_ok and wav_ok else 1)
PY
}

: >"$work/t280"
for ((r = 0; r < runs; ++r)); do
  timed "${gus[@]}" --keys 330:enter --seek 280 --time-limit 280.1 >>"$work/t280"
done
report "seek to 280 s (GUS)" "$work/t280"

timed "${recorded[@]}" --record "$work/whole" --wav "$work/whole/sound.wav" >/dev/null
status=0
for t in 75 150 230; do
  : >"$work/t$t"
  for ((r = 0; r < runs; ++r)); do
    rm -rf "$work/seek"
    timed "${recorded[@]}" --seek "$t" --record "$work/seek" --wav "$work/seek/sound.wav" \
      >>"$work/t$t"
  done
  report "--seek $t, recorded" "$work/t$t"
  printf '%-28s ' ""
  check "$t" "$work/seek" || status=1
done
echo "medians of $runs runs; wall includes the process's start and, when recorded, the files"
exit $status
