#!/usr/bin/env bash
# Seeking by replay, as a user seeks (the menus answered, nothing else), each
# figure beside its anchor, medians of RUNS runs (5):
#  - a seek to 280 s with the sound card and no output (the run ends 0.1 s
#    later), against the unbroken run to the same moment;
#  - headless --seek 75, 150 and 230 (card at 220h, time limit 240,
#    frames.idx and the WAV recorded), each checked against an unbroken
#    run's records and samples from T on.
# Given a second program (before and after a change), its runs alternate
# with the first's. Each program reads the data files of its own build
# (DATA_DIR for all).
#
# Usage: bench/seek.sh [-n RUNS] [-d DATA_DIR] [PROGRAM [PROGRAM2]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=5
data=
while getopts "n:d:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    d) data=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-d DATA_DIR] [PROGRAM [PROGRAM2]]" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
bench_programs "$data" "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "before: $(bench_load)"
# The time limit's exit code (124) is a run ended as asked.
export BENCH_OK_CODES="0 124"
unset DISPLAY WAYLAND_DISPLAY
gus() { echo --headless --data "${data_of[$1]}" --sound gus --gus-port 220; }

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
# The seek's first record is the frame on screen at T: the whole run's last
# record up to that frame, under the seek's frame number; the rest follow.
number = lambda r: int.from_bytes(r[:4], "little")
first = b[0][:4] if b else b""
start = max((i for i, r in enumerate(a) if b and number(r) <= number(b[0])), default=len(a))
frames_ok = len(b) > 0 and start < len(a) and a[start][4:] == b[0][4:] and a[start + 1:] == b[1:]
wa = open(whole + "/sound.wav", "rb").read()[44:]
wb = open(seek + "/sound.wav", "rb").read()[44:]
wav_ok = wa[4 * math.ceil(t * 44100):] == wb
print("frames.idx %s (%d records from frame %d), WAV %s (%d samples)" % (
    "identical" if frames_ok else "DIFFERENT", len(b), int.from_bytes(first, "little"),
    "identical" if wav_ok else "DIFFERENT", len(wb) // 4))
sys.exit(0 if frames_ok and wav_ok else 1)
PY
}

status=0
for i in "${!programs[@]}"; do : >"$work/t280.$i"; : >"$work/run280.$i"; done
for ((r = 0; r < runs; ++r)); do
  for i in "${!programs[@]}"; do
    # shellcheck disable=SC2046
    bench_time "${programs[$i]}" $(gus "$i") --seek 280 \
      --time-limit 280.1 >>"$work/t280.$i"
    # shellcheck disable=SC2046
    bench_time "${programs[$i]}" $(gus "$i") \
      --time-limit 280.1 >>"$work/run280.$i"
  done
done

for i in "${!programs[@]}"; do
  p=${programs[$i]}
  echo "$p"
  printf '  %-34s wall %6.3f s  cpu %6.3f s = %4.2fx wall, %4.2fx cpu of the run to 280.1 s\n' \
    "seek to 280 s (GUS)" "$(bench_column "$work/t280.$i" 1)" "$(bench_column "$work/t280.$i" 2)" \
    "$(bench_ratio "$work/t280.$i" "$work/run280.$i" 1)" \
    "$(bench_ratio "$work/t280.$i" "$work/run280.$i" 2)"
  read -r -a recorded <<<"$(gus "$i") --time-limit 240"
  rm -rf "$work/whole"
  bench_time "$p" "${recorded[@]}" --record "$work/whole" --wav "$work/whole/sound.wav" >/dev/null
  for t in 75 150 230; do
    : >"$work/t$t"
    for ((r = 0; r < runs; ++r)); do
      rm -rf "$work/seek"
      bench_time "$p" "${recorded[@]}" --seek "$t" --record "$work/seek" \
        --wav "$work/seek/sound.wav" >>"$work/t$t"
    done
    printf '  %-34s wall %6.3f s  cpu %6.3f s  ' "--seek $t, recorded" \
      "$(bench_column "$work/t$t" 1)" "$(bench_column "$work/t$t" 2)"
    check "$t" "$work/seek" || status=1
  done
done
echo "medians of $runs runs (ratios taken run by run); wall includes the process's start and,"
echo "when recorded, the files; after: $(bench_load)"
exit $status
