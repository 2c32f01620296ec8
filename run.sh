#!/usr/bin/env bash
# Builds the demo and its data files, then runs it: in a window with sound
# where there is a display, otherwise as a headless render into out/.
# Arguments go to the program (e.g. ./run.sh 3 to start at the slide show).
# Without a display, --share (or COBALTRUNE_SHARE=1) also renders the video
# for video sites, out/cobaltrune-share.mp4 (1440x1080, 60 frames a second);
# out/index.html is the run's page, with the video.
set -euo pipefail
cd "$(dirname "$0")"
share=${COBALTRUNE_SHARE:-0}
args=()
for a in "$@"; do
  if [[ $a == --share ]]; then share=1; else args+=("$a"); fi
done
if [[ ${1:-} == --web ]]; then tools/install-deps.sh web; else tools/install-deps.sh; fi
# Only the program and its data: the tests are test.sh's business.
cmake --preset release -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
if [[ ${1:-} == --web ]]; then
  # The page, served from this machine only: ./run.sh --web [PORT]
  cmake --preset web -DCOBALT_WEB_DATA_DIR="$PWD/build/release/data" >/dev/null
  cmake --build --preset web -j "$(nproc)"
  # The next free port when the one asked for is taken; the address served is printed.
  exec python3 tools/web_server.py build/web/site "${2:-8000}"
fi
demo=build/release/src/host/cobaltrune
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$demo" "${args[@]}"
fi
echo "No display: rendering the demo headless into out/ (frames, WAV, video)." >&2
mkdir -p out
video=()
command -v ffmpeg >/dev/null 2>&1 && video=(--video out/cobaltrune.mp4)
# The demo ends on a key after its greetings: a headless run presses Enter by
# itself once the picture stays still while the demo waits for one.
common=(--headless --sound gus --gus-port 220 --events out/events.jsonl --time-limit 1200)
"$demo" "${common[@]}" --png out/frames --every 35 --wav out/cobaltrune.wav "${video[@]}" \
  --report out "${args[@]}"
if [[ $share == 1 && ${#video[@]} -gt 0 ]]; then
  # The same run again (it is exact), encoded for video sites.
  echo "Rendering the share video out/cobaltrune-share.mp4." >&2
  "$demo" "${common[@]}" --video out/cobaltrune-share.mp4 --video-profile share "${args[@]}"
fi
# What to open: the page names every file of the run and plays the video.
echo >&2
if [[ ${#video[@]} -gt 0 ]]; then
  echo "The video: out/cobaltrune.mp4" >&2
else
  echo "No video (ffmpeg is not installed)." >&2
fi
echo "The run's page, with its timeline, pictures and files: open out/index.html" >&2
