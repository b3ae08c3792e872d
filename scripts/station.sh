#!/usr/bin/env bash
# Runs Benchmate against the simulated test board: installs what is missing, builds, starts
# testboard on a pseudo-terminal, points COM1 at it through Tallyrig.ini and opens Benchmate
# in its working directory, where it keeps Tallyrig.ini and writes its reports.
#
#   bash scripts/station.sh [--standard] [--script FILE] [--screenshots DIR] [-j N]
#
#   --standard     the panel's standard set-up (rows 2 to 6, no report button) instead of the
#                  full set-up with all eleven rows and the report button
#   --script FILE  what the simulated board answers (see sim/testboard/README.md)
#   --screenshots DIR  instead of waiting for a tester, play one through the windows (port
#                  dialog, rows 0 and 2 to 10, Test Information, report) and save pictures
#                  of them into DIR
#   -j N           build with N jobs (default: every core)
#   -h, --help     this text
#
# Environment: BUILD_DIR (default build/), STATION_DIR (the working directory, default
# $BUILD_DIR/station-run).
# Without a display, in a virtual one:  xvfb-run -a bash scripts/station.sh
#   (with --screenshots DIR the tester is played and the pictures show what happened)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
take_jobs "$@"

setup=full
board_args=()
shots=""
usage="usage: station.sh [--standard] [--script FILE] [--screenshots DIR] [-j N] (--help explains)"

set -- "${ARGS[@]}"
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) print_help; exit 0 ;;
    --standard) setup=standard ;;
    --script | --screenshots)
      [ $# -ge 2 ] || { echo "station.sh: $1 needs a value; $usage" >&2; exit 2; }
      if [ "$1" = --script ]; then
        board_args+=(--script "$(realpath "$2")")
      else
        mkdir -p "$2"
        shots=$(realpath "$2")
      fi
      shift ;;
    *) echo "station.sh: unknown argument $1; $usage" >&2; exit 2 ;;
  esac
  shift
done

"$top/scripts/install-deps.sh" --programs
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$JOBS" --target Benchmate testboard benchmate-check-report \
  $([ -n "$shots" ] && echo benchmate-screenshots)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Benchmate is a desktop program and there is no display here." >&2
  echo "Run it under a virtual one:  xvfb-run -a bash scripts/station.sh" >&2
  exit 1
fi

work=${STATION_DIR:-$build/station-run}
mkdir -p "$work"
work=$(cd "$work" && pwd)
link="$work/testboard.tty"

# Sets key=value in [section] of an ini file, keeping every other line.
set_ini() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  touch "$file"
  tmp=$(mktemp)
  awk -v s="$section" -v k="$key" -v v="$value" '
    function flush() { if (insec && !done) { print k "=" v; done = 1 } }
    /^[ \t]*\[/ { flush(); name = $0; gsub(/^[ \t]*\[|\][ \t]*$/, "", name); insec = (tolower(name) == tolower(s)) }
    insec && index($0, "=") { kk = substr($0, 1, index($0, "=") - 1); gsub(/[ \t]/, "", kk)
                              if (tolower(kk) == tolower(k)) { if (!done) print k "=" v; done = 1; next } }
    { print }
    END { flush(); if (!done) { print "[" s "]"; print k "=" v } }' "$file" > "$tmp"
  cat "$tmp" > "$file"
  rm -f "$tmp"
}
set_ini "$work/Tallyrig.ini" Ports COM1 "$link"
set_ini "$work/Tallyrig.ini" Station Setup "$setup"
[ -n "$shots" ] && set_ini "$work/Tallyrig.ini" Serial SerPort COM1

"$build/sim/testboard/testboard" --link "$link" "${board_args[@]}" &
board=$!
trap 'kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "testboard did not come up at $link" >&2; exit 1; }

echo "testboard answers on $link; COM1 leads there (Tallyrig.ini in $work)."
marker=$(mktemp)
status=0
if [ -n "$shots" ]; then
  (cd "$work" && "$build/station/tools/benchmate-screenshots" "$shots") || status=$?
else
  echo "Choose COM1 in the port dialog."
  (cd "$work" && "$build/station/qt/Benchmate") || status=$?
fi

for report in "$work"/*.rpt; do
  [ -e "$report" ] && [ "$report" -nt "$marker" ] || continue
  echo "Report written: $report"
  "$build/station/tools/benchmate-check-report" "$report" "$work/Tallyrig.ini" || true
done
rm -f "$marker"
exit "$status"
