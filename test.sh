#!/usr/bin/env bash
# Builds everything and runs the tests, warnings as errors: the ci preset (or
# ci-debug, ci-asan) and ci-web. Usage: ./test.sh [release|debug|asan]
set -euo pipefail
cd "$(dirname "$0")"
build=${1:-release}
case $build in
  release) preset=ci ;;
  debug | asan) preset=ci-$build ;;
  *)
    echo "usage: $0 [release|debug|asan]" >&2
    exit 64
    ;;
esac
tools/install-deps.sh tests
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# The browser page, with this build's data files, tested against its program.
cmake --preset ci-web \
  -DCOBALT_WEB_DATA_DIR="$PWD/build/$build/data" -DCOBALT_WEB_NATIVE="$PWD/build/$build/src/host/cobaltrune" >/dev/null
cmake --build --preset ci-web -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
ctest --preset ci-web -j "$(nproc)"
