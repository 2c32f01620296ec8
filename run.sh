#!/usr/bin/env bash
# Builds the demo and its data files, then runs it: in a window with sound
# where there is a display, otherwise as a headless render into out/.
# Arguments go to the program (e.g. ./run.sh 3 to start at the slide show).
# Without a display, --share (or COBALTRUNE_SHARE=1) also renders the video
# for video sites, out/cobaltrune-share.mp4 (1440x1080, 60 frames a second);
# out/index.html is the run's page, with the video.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
repo=$PWD
share=${COBALTRUNE_SHARE:-0}
args=()
for a in "$@"; do
  if [[ $a == --share ]]; then share=1; else args+=("$a"); fi
done
if [[ ${1:-} == --web ]]; then tools/install-deps.sh web; else tools/install-deps.sh; fi

# One preset configured and built, its compiler's output in a log file and
# one line of progress on the terminal; on failure the errors and the log's
# name. build PRESET WHAT [CONFIGURE-OPTION]...
build() {
  local preset=$1 what=$2
  shift 2
  local log=build/$preset-build.log
  mkdir -p build
  : >"$log"
  local status=0
  {
    cmake --preset "$preset" "$@" && cmake --build --preset "$preset" -j "$(nproc)"
  } 2>&1 | build_progress "$what" "$log" || status=$?
  if [[ $status -ne 0 ]]; then
    # The compiler's errors first: with parallel jobs the log's end is
    # often other files' progress.
    echo "Building $what failed:" >&2
    { grep -m 20 -E '(error|Error)' "$log" || tail -n 20 "$log"; } | sed 's/^/  /' >&2
    echo "The full log: $log" >&2
    exit "$status"
  fi
  echo "Built $what." >&2
}

# Copies the build's output into the log and keeps one line on the terminal
# up to date with how far it is (make's "[ 45%]", ninja's "[47/104]").
build_progress() {
  local what=$1 log=$2 line percent=0 p done_ total
  local live=0
  [[ -t 2 ]] && live=1
  if [[ $live == 1 ]]; then
    printf 'Building %s ...' "$what" >&2
  else
    echo "Building $what (the compiler's output: $log) ..." >&2
  fi
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    p=
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      p=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      done_=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      p=$((100 * done_ / total))
    fi
    if [[ -n $p && $p -gt $percent ]]; then
      percent=$p
      [[ $live == 1 ]] && printf '\rBuilding %s ... %d%%' "$what" "$percent" >&2
    fi
  done
  if [[ $live == 1 ]]; then printf '\r\033[K' >&2; fi
  return 0
}

# Only the program and its data: the tests are test.sh's business.
build release "the demo" -DBUILD_TESTING=OFF
if [[ ${1:-} == --web ]]; then
  # The page, served from this machine only: ./run.sh --web [PORT]
  build web "the page" -DCOBALT_WEB_DATA_DIR="$PWD/build/release/data"
  # The next free port when the one asked for is taken; the address served is printed.
  exec python3 tools/web_server.py build/web/site "${2:-8000}"
fi
demo=build/release/src/host/cobaltrune
if tools/display_reachable.sh; then
  # The window runs in the folder run.sh was started from: its screenshots
  # (Ctrl+F5) and the paths given to it are there, not in the repository.
  cd "$caller"
  exec "$repo/$demo" "${args[@]}"
fi
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  echo "The display ${WAYLAND_DISPLAY:-$DISPLAY} cannot be reached." >&2
fi
echo "No display: rendering the demo headless into out/ (frames, WAV, video)." >&2
mkdir -p out
video=()
command -v ffmpeg >/dev/null 2>&1 && video=(--video out/cobaltrune.mp4)
# The demo ends on a key after its greetings: a headless run presses Enter by
# itself once the picture stays still while the demo waits for one.
common=(--headless --sound gus --gus-port 220 --events out/events.jsonl --time-limit 1200)
# Once the page is built, the report's pictures link to it as ./run.sh --web
# serves it by default.
page=()
[[ -f build/web/site/index.html ]] && page=(--page-url http://127.0.0.1:8000/)
# A run that ends otherwise than with 0 (a --time-limit, Ctrl-C) may still
# have written its files: those it wrote are named (not an earlier run's,
# nor any after --help), then the run's code is returned.
status=0
started=$(mktemp)
trap 'rm -f "$started"' EXIT
"$demo" "${common[@]}" --png out/frames --every 35 --wav out/cobaltrune.wav "${video[@]}" \
  --report out "${page[@]}" "${args[@]}" || status=$?
if [[ $status == 0 && $share == 1 && ${#video[@]} -gt 0 ]]; then
  # The same run again (it is exact), encoded for video sites.
  echo "Rendering the share video out/cobaltrune-share.mp4." >&2
  "$demo" "${common[@]}" --video out/cobaltrune-share.mp4 --video-profile share "${args[@]}"
fi
# What to open: the page names every file of the run and plays the video.
echo >&2
[[ $status == 0 ]] || echo "The run ended with exit code $status; what it wrote:" >&2
if [[ ${#video[@]} -eq 0 ]]; then
  echo "No video (ffmpeg is not installed)." >&2
elif [[ out/cobaltrune.mp4 -nt $started ]]; then
  echo "The video: out/cobaltrune.mp4" >&2
fi
[[ out/index.html -nt $started ]] &&
  echo "The run's page, with its timeline, pictures and files: open out/index.html" >&2
echo "The demo in a browser, served from this machine: ./run.sh --web" >&2
exit "$status"
