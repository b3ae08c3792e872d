#!/usr/bin/env bash
# The records dashboard over some weeks of a line: fills a scratch records database by playing
# every session through the station's own panel against the simulated test board (three
# stations, five testers, boards that fail a test and come back; each report written, signed
# and recorded by the station's code), then serves it with `benchmate-records serve` and
# prints the address. Ctrl-C stops the server; the scratch folder stays for another look.
#
#   bash scripts/dashboard-demo.sh [--days N] [--port P] [--screenshots DIR]
#
#   --days N           how many days back from today the line worked (default 21; weekdays)
#   --port P           where the server listens on 127.0.0.1 (default 8080; 0: any free port)
#   --screenshots DIR  instead of serving until Ctrl-C, save a picture of every page, on a
#                      1280x800 screen and a phone's, into DIR and stop
#
# Environment: BUILD_DIR (default build/), DASHBOARD_DEMO_DIR (the scratch folder, default a
# new one under /tmp), DASHBOARD_DEMO_PREBUILT=1 (use the build as it is).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
days=21
port=8080
shots=""
while [ $# -gt 0 ]; do
  case "$1" in
    --days) days=$2; shift ;;
    --port) port=$2; shift ;;
    --screenshots) mkdir -p "$2"; shots=$(cd "$2" && pwd); shift ;;
    *) echo "usage: $0 [--days N] [--port P] [--screenshots DIR]" >&2; exit 2 ;;
  esac
  shift
done

build=${BUILD_DIR:-$top/build}
if [ "${DASHBOARD_DEMO_PREBUILT:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$build" -G Ninja ${CMAKE_ARGS:-} >/dev/null
  cmake --build "$build" --parallel "$(nproc)" --target benchmate-records testboard \
    benchmate-demo-line benchmate-dashboard-screenshots
fi
records="$build/station/tools/benchmate-records"
line="$build/station/dashboard/benchmate-demo-line"
testboard="$build/sim/testboard/testboard"

work=${DASHBOARD_DEMO_DIR:-$(mktemp -d /tmp/dashboard-demo-XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work"
board_pid=""
server_pid=""
stop() {
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
}
trap stop EXIT

# The line's key, as a line's stations share it (reports are signed; the server checks them).
[ -s station.key ] || { head -c 32 /dev/urandom | base64 > station.key; chmod 600 station.key; }
rm -f records.db ./*.rpt ./*.rpt.sig
today=$(date +%F)
plan=(--days "$days" --last-day "$today")
"$line" "${plan[@]}" --board-script board.script
"$testboard" --link "$work/board" --script board.script 2>testboard.log &
board_pid=$!
for _ in $(seq 100); do [ -e "$work/board" ] && break; sleep 0.1; done
[ -e "$work/board" ] || { echo "dashboard-demo: testboard did not start:" >&2; cat testboard.log >&2; exit 1; }
echo "dashboard-demo: the line at work (the station's panel against testboard) ..."
"$line" "${plan[@]}" --link "$work/board" --database "$work/records.db" --key-file station.key
kill "$board_pid"; wait "$board_pid" 2>/dev/null || true; board_pid=""
"$records" --database "$work/records.db" stats | head -1 | sed 's/^/dashboard-demo: recorded /'

# ./Tallyrig.ini (left by the line's last station) names the key file: signatures are checked.
"$records" --database records.db serve --listen "127.0.0.1:$port" >serve.out 2>serve.err &
server_pid=$!
address=""
for _ in $(seq 100); do
  address=$(sed -n 's/^benchmate-records: serving .* at \(http:[^ ]*\)$/\1/p' serve.out)
  [ -n "$address" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$address" ] || { echo "dashboard-demo: the server did not start:" >&2; cat serve.err >&2; exit 1; }

if [ -n "$shots" ]; then
  "$build/station/dashboard/benchmate-dashboard-screenshots" "$address" "$shots"
  echo "dashboard-demo: done. The pictures are in $shots"
  exit 0
fi
echo "dashboard-demo: the dashboard is at $address (the records in $work; Ctrl-C stops it)"
wait "$server_pid"
