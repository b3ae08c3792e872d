#!/usr/bin/env bash
# The dashboard's demo as a new user runs it: a line recorded through the station's panel,
# the server started on it, a picture of every page saved, and nothing left running.
#   dashboard_demo_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/dashboard-demo-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
out=$(BUILD_DIR="$1" DASHBOARD_DEMO_DIR="$work/line" DASHBOARD_DEMO_PREBUILT=1 timeout 300 \
      bash "$top/scripts/dashboard-demo.sh" --days 5 --port 0 --screenshots "$work/shots" 2>&1) \
  || { echo "$out"; echo "demo failed"; exit 1; }
echo "$out"
recorded=$(echo "$out" | sed -n 's/^dashboard-demo: recorded \([0-9]*\) sessions.*/\1/p')
[ -n "$recorded" ] && [ "$recorded" -gt 0 ] || { echo "no sessions recorded"; exit 1; }
listed=$("$1/station/tools/benchmate-records" --database "$work/line/records.db" list | wc -l)
[ "$listed" -eq "$recorded" ] || { echo "list gives $listed sessions, the demo said $recorded"; exit 1; }
[ "$(ls "$work"/line/*.rpt | wc -l)" -eq "$recorded" ] || { echo "not one report a session"; exit 1; }
for page in overview failures sessions session board; do
  for screen in "" -narrow; do
    picture="$work/shots/dashboard-$page$screen.png"
    [ "$(head -c 8 "$picture" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
      || { echo "no picture $picture"; exit 1; }
  done
done
[ ! -e "$work/line/board" ] || { echo "testboard was left running"; exit 1; }
grep -q "^benchmate-records: serving records.db at http://127.0.0.1:" "$work/line/serve.out" \
  || { echo "the server said: $(cat "$work/line/serve.out")"; exit 1; }
