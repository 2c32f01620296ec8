#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program
# headless from another folder for a few virtual seconds: it finds its data
# files by itself, and the desktop entry, icon and man page are in place.
# Usage: install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# An odd prefix, and moved after the install: nothing may depend on where.
"$cmake" --install "$build" --prefix "$tmp/first place" >/dev/null
mv "$tmp/first place" "$tmp/prefix"
prefix=$tmp/prefix
for f in bin/cobaltrune share/applications/cobaltrune.desktop \
  share/icons/hicolor/64x64/apps/cobaltrune.png share/man/man6/cobaltrune.6.gz \
  share/cobaltrune/zt.000 share/cobaltrune/zt.017 share/doc/cobaltrune/copyright \
  share/doc/cobaltrune/changelog.Debian.gz; do
  [[ -s $prefix/$f ]] || fail "$f is not installed"
done
grep -qx 'Exec=cobaltrune' "$prefix/share/applications/cobaltrune.desktop" ||
  fail "the desktop entry does not start cobaltrune"
zcat "$prefix/share/man/man6/cobaltrune.6.gz" >"$tmp/man.txt"
grep -q 'headless' "$tmp/man.txt" ||
  fail "the man page does not list the options"
[[ -z $(find "$prefix/share/cobaltrune" -name '*.png') ]] || fail "previews were installed"

mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
run() {
  code=0
  "$prefix/bin/cobaltrune" --headless --sound gus --gus-port 220 --time-limit 4 \
    --events events.jsonl 3 >out.txt 2>err.txt </dev/null || code=$?
}
run
[[ $code == 124 ]] || fail "the installed program ended with $code, not 124 at the time limit: $(cat err.txt)"
grep -q '"part_begin"' events.jsonl || fail "no part began"

# Without one of the installed files the run fails: it read the installed
# folder, not the build's.
rm "$prefix/share/cobaltrune/zt.00d"
run
[[ $code != 124 ]] || fail "ran without its installed module: it read data from elsewhere"
echo "ok: installed into a temporary prefix, ran from another folder"
