#!/usr/bin/env bash
# Installs the Debian packages that are missing, skipping what is there. Runs
# apt-get as root, or through sudo.
#   tools/install-deps.sh         what building and running the demo needs
#   tools/install-deps.sh web     that, and what the browser page needs
#   tools/install-deps.sh tests   all of that, and what the tests and tools need
set -euo pipefail

# Building and running: the compiler, SDL2, zlib and libdeflate (the PNGs), libpng (the data
# files' generators), nlohmann-json (the event log); the VGA console font of
# console-data for the text mode; ffmpeg for --video, and the headers of its
# libraries, with which the program encodes the video's pictures itself.
packages=(
  cmake g++ pkg-config
  libsdl2-dev zlib1g-dev libdeflate-dev libpng-dev libx11-dev nlohmann-json3-dev
  console-data
  ffmpeg libavcodec-dev libavformat-dev libavutil-dev
)

# The tests (clang-format checks the sources), benchmarks, fuzzing and the
# package build.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenmpt-dev openmpt123 libxxhash-dev python3-numpy
  xvfb xauth x11-apps imagemagick netpbm sox python3
  clang libclang-rt-dev clang-format
  help2man dpkg-dev lintian
  chromium firefox-esr
)

# The browser page: emscripten (its JavaScript optimizer needs acorn), and
# Python's web server for ./run.sh --web.
web_packages=(emscripten node-acorn python3)

case ${1:-} in
  "") ;;
  web) packages+=("${web_packages[@]}") ;;
  tests) packages+=("${web_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [web|tests]" >&2
    exit 64
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "These packages are missing and there is no sudo to install them: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq </dev/null
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
