#!/usr/bin/env bash
# Builds everything and runs the tests. Usage: ./test.sh [release|debug|asan]
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-release}
tools/install-deps.sh tests
cmake --preset "$preset" -DCOBALT_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
