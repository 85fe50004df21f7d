#!/usr/bin/env bash
# Runs a Windows executable under wine64 in a private Wine prefix.
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]   run a program (the prefix is made on first use)
#   wine-run.sh PREFIX --start                 make the prefix if it is missing and keep
#                                              its wineserver up between programs
#   wine-run.sh PREFIX --stop                  end every Wine process of the prefix
# Wine's own logging is silenced, and the Mono and Gecko installers are kept
# out of the prefix so that making it needs neither network nor a display.
set -euo pipefail

prefix=$1
shift

wine_dir=${ORVA_WINE_DIR:-/usr/lib/wine}
wine=$(command -v wine64 || echo "$wine_dir/wine64")
wineserver=$(command -v wineserver || echo "$wine_dir/wineserver")

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

ready=$prefix/.orva-ready

ensure_prefix() {
  [ -f "$ready" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  # Several programs may start at once on a fresh prefix: one makes it.
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$ready" ]; then
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    "$wineserver" -w
    touch "$ready"
  fi
  exec 9>&-
}

case ${1:-} in
  --start)
    ensure_prefix
    # A server left by an earlier program would ignore the new lifetime.
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w
    # The server stays up for a while after the last program ends, so each
    # test program starts in a fraction of a second. Wine's own services start
    # with the first program and keep its standard streams (a test's output
    # pipe would take them and the server down when it closes): start them
    # here, away from any test.
    "$wineserver" -p"${ORVA_WINE_PERSIST:-120}" </dev/null >/dev/null 2>&1
    "$wine" wineboot </dev/null >/dev/null 2>&1 ;;
  --stop) [ -d "$prefix" ] && "$wineserver" -k 2>/dev/null || true ;;
  "") echo "usage: $0 PREFIX PROGRAM [ARGS...] | --start | --stop" >&2; exit 2 ;;
  *)
    ensure_prefix
    exec "$wine" "$@" ;;
esac
