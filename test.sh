#!/usr/bin/env bash
# Builds everything and runs the tests. Usage: ./test.sh [release|debug|asan]
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-release}
tools/install-deps.sh tests
cmake --preset "$preset" -DCOBALT_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# The browser page, with this build's data files, tested against its program.
cmake --preset web -DCOBALT_WERROR=ON -DBUILD_TESTING=ON \
  -DCOBALT_WEB_DATA_DIR="$PWD/build/$preset/data" -DCOBALT_WEB_NATIVE="$PWD/build/$preset/src/host/cobaltrune" >/dev/null
cmake --build --preset web -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
ctest --preset web -j "$(nproc)"
