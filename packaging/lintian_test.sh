#!/usr/bin/env bash
# Builds the Debian package into a temporary folder and runs lintian on it:
# no error may be reported. Usage: lintian_test.sh BUILD_DIR [LINTIAN]
set -euo pipefail
build=$1
lintian=${2:-lintian}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$tmp" -D CPACK_OUTPUT_FILE_PREFIX="$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; echo "FAILED: cpack" >&2; exit 1; }
deb=$(ls "$tmp"/cobaltrune_*.deb)
"$lintian" --tag-display-limit 0 "$deb" 2>/dev/null | tee "$tmp/lintian.txt"
if grep -q '^E: ' "$tmp/lintian.txt"; then
  echo "FAILED: lintian reports errors" >&2
  exit 1
fi
echo "ok: $(basename "$deb") has no lintian error"
