#!/usr/bin/env bash
# Counts verdicts that a late answer decided: the board answers the first SRAM command late
# (no heartbeat in time, then "+" and a passing reply after LATE ms) and fails every later
# one; benchmate-cli runs SRAM, SRAM again and FLASH. A run is judged wrongly when the second
# SRAM run does not show the board's own answer to it (FAILED, status 01, error 05) or the
# FLASH run does not pass.
#
#   bash station/tests/late_answer_figures.sh BUILD_DIR [rounds]
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-4}
work=$(mktemp -d)
board_pid=
trap '[ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

runs=0 wrong=0
for round in $(seq "$rounds"); do
    for late in 1300 2000 3000 4000 5000; do
        printf '1 heartbeat=none delay=%s raw=+01,00,00,00#\n1 status=1 error=5\n' "$late" >script
        "$build/sim/testboard/testboard" --link "$work/board" --script script >/dev/null &
        board_pid=$!
        for _ in $(seq 50); do [ -e "$work/board" ] && break; sleep 0.1; done
        printf '[Ports]\nCOM1=%s\n' "$work/board" >Tallyrig.ini
        out=$("$build/station/cli/benchmate-cli" --board "R$round-$late" --tester JD \
            --tests 2,2,3 2>&1 || true)
        kill "$board_pid" && wait "$board_pid" 2>/dev/null || true
        board_pid=
        runs=$((runs + 1))
        second=$(grep -E '^Row 2 +SRAM Test (PASSED|FAILED)' <<<"$out" | sed -n 2p)
        if [[ "$second" != *"FAILED: Status Code: 01, Error Code: 05"* ]] ||
            ! grep -q '^Row 3 *FLASH Test PASSED\.' <<<"$out"; then
            wrong=$((wrong + 1))
        fi
    done
done
echo "sessions=$runs judged_by_a_late_answer=$wrong"
