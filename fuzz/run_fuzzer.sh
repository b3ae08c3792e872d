#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seed corpus and prints how many inputs it
# ran. New inputs go to a scratch corpus in the work directory, never into the committed
# seeds; a crash, leak, sanitizer report, hang (-timeout) or memory blow-up (-rss_limit_mb)
# fails the run and leaves the input in the work directory.
#   run_fuzzer.sh <fuzzer> <seconds> <seed corpus> <work dir> [extra libFuzzer flags...]
set -euo pipefail
fuzzer=$1 seconds=$2 seeds=$3 work=$4
shift 4
mkdir -p "$work/corpus"
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds" 2>"$work/log" || {
    status=$?
    tail -n 60 "$work/log"
    exit "$status"
}
grep -E 'stat::number_of_executed_units|stat::new_units_added' "$work/log"
