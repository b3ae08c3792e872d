#!/usr/bin/env bash
# The longer fault soak: LOADS loads per mix (default 10000), each mix split over JOBS
# processes (default 4), each process with boardsim runs of its own seeds. Mixes: faults to
# the board (dup, corrupt, corrupt_dup, reconnects), from it (board_to_host), both ways
# (both_ways), images holding loader frames in their data (frames_in_data), a frame left
# half-sent before every connect (half_frames), and 4 KiB compressed frames at 460800
# (large_frames). Prints the
# counts per mix; exit status 1 when any load reported success over wrong memory, any memory
# outside the loads' ranges changed, or any connect ended on a plain line (downgraded).
#   bash fuzz/soak.sh [LOADS] [JOBS] [BUILD_DIR]      (SOAK_MIXES="dup corrupt" for some only)
set -u
loads=${1:-10000}
jobs=${2:-4}
build=${3:-build}
binary="$build/fuzz/faults_tests"
[ -x "$binary" ] || { echo "soak: $binary not built" >&2; exit 2; }
work=$(mktemp -d /tmp/fault-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT

read -r -a mixes <<< "${SOAK_MIXES:-dup corrupt corrupt_dup reconnects board_to_host both_ways frames_in_data half_frames large_frames}"
declare -A seed_base=([dup]=1000 [corrupt]=2000 [corrupt_dup]=3000 [reconnects]=4000
                      [board_to_host]=5000 [both_ways]=6000 [frames_in_data]=7000
                      [half_frames]=8000 [large_frames]=9000)
per_job=$(( (loads + jobs - 1) / jobs ))
start=$(date +%s)
for m in "${!mixes[@]}"; do
  for ((j = 0; j < jobs; ++j)); do
    FAULTS_SOAK_LOADS=$per_job FAULTS_SOAK_SEED=$(( ${seed_base[${mixes[m]}]} + 100 * j )) \
      "$binary" --gtest_filter="LineFaults/Mixed.*/${mixes[m]}" > "$work/${mixes[m]}.$j.log" 2>&1 &
  done
done
wait
echo "fault soak: $per_job loads x $jobs processes per mix, $(( $(date +%s) - start )) s"
printf '%-15s %7s %10s %16s %19s %23s %11s\n' mix loads successes honest_failures silent_corruptions blocks_changed_outside downgraded
bad=0
for mix in "${mixes[@]}"; do
  grep -h '^soak ' "$work/$mix".*.log | awk -v mix="$mix" -v want=$(( per_job * jobs )) '
    { for (i = 2; i <= NF; ++i) { split($i, kv, "="); sum[kv[1]] += kv[2] } runs++ }
    END { printf "%-15s %7d %10d %16d %19d %23d %11d\n", mix, sum["loads"], sum["successes"],
                 sum["honest_failures"], sum["silent_corruptions"], sum["blocks_changed_outside"],
                 sum["downgraded"]
          if (sum["loads"] < want) printf "  %s: %d loads short (a process found no handshake)\n", mix, want - sum["loads"]
          exit (sum["loads"] < want ||
                sum["silent_corruptions"] + sum["blocks_changed_outside"] + sum["downgraded"] > 0) }' || bad=1
  runs=$(cat "$work/$mix".*.log | grep -c "^soak ")
  [ "$runs" = "$jobs" ] || { echo "  $mix: only $runs of $jobs processes reported" >&2; bad=1; }
  grep -h '^  failed:' "$work/$mix".*.log | sed 's/^  failed: *\([0-9]*\) *\(.*\)/\2\t\1/' |
    awk -F'\t' '{ n[$1] += $2 } END { for (s in n) printf "    %6d  %s\n", n[s], s }' | sort -k2
done
exit $bad
