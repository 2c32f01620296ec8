#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, skipping
# what is already there. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake g++ pkg-config
  libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
  libopenmpt-dev openmpt123 libxxhash-dev
  xvfb xauth x11-apps imagemagick netpbm ffmpeg sox
  clang libclang-rt-14-dev
  help2man dpkg-dev
)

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
