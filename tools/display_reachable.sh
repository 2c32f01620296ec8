#!/usr/bin/env bash
# Exits 0 when the display that DISPLAY or WAYLAND_DISPLAY names is there to
# be reached (its socket listens), else 1: run.sh then renders headless, as
# it does with no display, instead of starting a window that cannot open (a
# stale variable, the forwarding of a closed ssh session). A form of DISPLAY
# not known here counts as reachable, for the program itself to try.
set -uo pipefail

# A Unix socket that listens at PATH, as a file or in the abstract namespace
# (@PATH), per the kernel's table of Unix sockets.
listening_unix_socket() {
  local path=$1
  [[ -S $path ]] && return 0
  [[ -r /proc/net/unix ]] || return 1
  # Fields: Num RefCount Protocol Flags Type St Inode Path; flag 00010000 is
  # "accepting connections".
  awk -v p="$path" -v a="@$path" \
    '($8 == p || $8 == a) && $4 == "00010000" { found = 1 } END { exit !found }' /proc/net/unix
}

if [[ -n ${WAYLAND_DISPLAY:-} ]]; then
  w=$WAYLAND_DISPLAY
  [[ $w == /* ]] || w=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$w
  [[ -S $w ]] && exit 0
fi
[[ -n ${DISPLAY:-} ]] || exit 1
if [[ $DISPLAY =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then
  listening_unix_socket "/tmp/.X11-unix/X${BASH_REMATCH[2]}"
  exit
fi
if [[ $DISPLAY =~ ^([A-Za-z0-9._-]+):([0-9]+)(\.[0-9]+)?$ ]]; then
  host=${BASH_REMATCH[1]} port=$((6000 + BASH_REMATCH[2]))
  # shellcheck disable=SC2016 # expanded by the inner shell, from its arguments
  timeout 3 bash -c 'exec 3<>"/dev/tcp/$1/$2"' _ "$host" "$port" 2>/dev/null
  exit
fi
exit 0
