#!/usr/bin/env bash
# Kills benchmate-cli (SIGKILL) at random moments of its sessions and counts what the crashes
# cost once a last start has run: reports without a record in the results database, reports
# whose signature is missing or wrong, temporary and pending files left behind.
#
#   bash station/tests/crash_figures.sh BUILD_DIR [sessions] [sqlite|postgres]
#
# BUILD_DIR holds station/cli/benchmate-cli, station/tools/benchmate-check-report and
# benchmate-records, and sim/testboard/testboard (any build of the station, old or new).
set -euo pipefail
build=$(cd "$1" && pwd)
sessions=${2:-100}
database=${3:-sqlite}
cli=$build/station/cli/benchmate-cli
check=$build/station/tools/benchmate-check-report
records=$build/station/tools/benchmate-records
testboard=$build/sim/testboard/testboard

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "${pgdata:-}" ]; then runuser -u nobody -- pg_ctl -D "$pgdata" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

"$testboard" --link "$work/board" >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/board" ] && break; sleep 0.1; done

url=./Benchmate.db
if [ "$database" = postgres ]; then
    bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
    export PATH=$bin:$PATH
    pgdata=$work/pg
    mkdir -p "$pgdata" && chown nobody "$pgdata" "$work"
    runuser -u nobody -- initdb -D "$pgdata" -A trust -U postgres >/dev/null
    runuser -u nobody -- pg_ctl -D "$pgdata" -w -l "$pgdata/log" \
        -o "-c listen_addresses='' -c unix_socket_directories='$work' -c fsync=on" start >/dev/null
    url="postgresql://postgres@/postgres?host=$work"
fi

cd "$work"
# Every station of the line signs with one key, set in the settings (so that old and new
# stations are compared alike).
head -c 32 /dev/urandom | base64 >station.key
chmod 600 station.key
printf '[Ports]\nCOM1=%s\n[Records]\nKeyFile=station.key\nDatabase=%s\n' "$work/board" "$url" >Tallyrig.ini

# How long a whole session takes here, so that the kills fall all over it.
start=$(date +%s%N)
"$cli" --board T0 --tester JD --tests 0 --verdict 0=pass --quiet >/dev/null 2>&1 || true
span_us=$((($(date +%s%N) - start) / 1000))
rm -f T0_*.rpt T0_*.rpt.sig

for i in $(seq "$sessions"); do
    "$cli" --board "K$i" --tester JD --tests 0 --verdict 0=pass --quiet >/dev/null 2>&1 &
    pid=$!
    delay_us=$((RANDOM * 32768 + RANDOM))
    delay_us=$((delay_us % (span_us * 12 / 10)))
    sleep "$(printf '0.%06d' "$delay_us")"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
# The last start: it sends (and, where the station knows how, finishes) what the others left.
"$cli" --board LAST --tester JD --tests 0 --verdict 0=pass --quiet >/dev/null 2>&1 || true

reports=0 recorded=0 unsigned=0
listed=$("$records" --database "$url" list 2>/dev/null | cut -f2 || true)
for report in K*_*.rpt; do
    [ -e "$report" ] || continue
    reports=$((reports + 1))
    board=${report%%_*}
    if grep -qx "$board" <<<"$listed"; then recorded=$((recorded + 1)); fi
    if ! "$check" "$report" >/dev/null 2>&1; then unsigned=$((unsigned + 1)); fi
done
temporaries=$(find . -name '*.tmp*' -o -name '.benchmate-*' | wc -l)
pending=$(find . -name '*.pending' | wc -l)
echo "database=$database sessions=$sessions session_ms=$((span_us / 1000)) reports=$reports" \
     "without_record=$((reports - recorded)) not_genuine_or_unsigned=$unsigned" \
     "temporary_files=$temporaries pending_files=$pending"
