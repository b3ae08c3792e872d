#!/usr/bin/env bash
# The scripts as a new user meets them: each explains itself with --help and exits 0, takes
# -j N (and refuses a -j that is no number), installs no database server for a demo that does
# not use one, and the many-boards demo shows its build as it goes.
#   scripts_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
scratch=$(mktemp -d /tmp/scripts-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# --help: the script's own description on stdout, exit 0, nothing built or started.
for script in station.sh demo.sh gang-demo.sh install-deps.sh; do
  out=$(bash "$top/scripts/$script" --help 2>"$scratch/err") || fail "$script --help ended with $?"
  [ -s "$scratch/err" ] && fail "$script --help wrote to stderr: $(cat "$scratch/err")"
  grep -q -- "--help\|-h" <<< "$out" || grep -q "usage\|bash scripts/$script" <<< "$out" \
    || fail "$script --help does not say how to run it: $out"
done
grep -q "xvfb-run" <<< "$(bash "$top/scripts/station.sh" --help)" \
  || fail "station.sh --help does not say how to run it without a display"

# -j N: taken in each of its spellings; anything but a number is refused with status 2.
source "$top/scripts/jobs.sh"
for spelling in "-j 3" "-j3" "--jobs 3" "--jobs=3"; do
  # shellcheck disable=SC2086
  (take_jobs $spelling extra; [ "$JOBS" = 3 ] && [ "${ARGS[*]}" = extra ]) \
    || fail "$spelling is not 3 jobs"
done
(unset JOBS; source "$top/scripts/jobs.sh"; take_jobs; [ "$JOBS" = "$(nproc)" ]) \
  || fail "without -j the jobs are not every core"
for script in build.sh test.sh package.sh demo.sh gang-demo.sh station.sh; do
  status=0
  bash "$top/scripts/$script" -j many > /dev/null 2> "$scratch/err" || status=$?
  [ $status = 2 ] || fail "$script -j many ended with $status, not 2"
  grep -q "number" "$scratch/err" || fail "$script -j many: $(cat "$scratch/err")"
done

# The demos install what the programs need, never the test suite's database server.
grep -qx postgresql <<< "$(bash "$top/scripts/install-deps.sh" --list)" \
  || fail "the test suite's packages lack the PostgreSQL server its tests start"
grep -qx postgresql <<< "$(bash "$top/scripts/install-deps.sh" --list --programs)" \
  && fail "the programs' packages hold the PostgreSQL server"
for script in demo.sh gang-demo.sh station.sh; do
  while read -r call; do
    grep -q -- '--programs' <<< "$call" || fail "$script installs more than the programs: $call"
  done < <(grep 'scripts/install-deps.sh' "$top/scripts/$script")
done

# The many-boards demo on one small board, with its build step: the build is shown.
out=$(BUILD_DIR="$build" GANG_DEMO_DIR="$scratch/gang" GANG_DEMO_KIB=4 \
      timeout 300 bash "$top/scripts/gang-demo.sh" -j 2 1 2>&1) || fail "gang-demo.sh ended with $?: $out"
grep -q "^gang-demo: building .* (2 jobs)" <<< "$out" || fail "gang-demo.sh does not say it builds: $out"
grep -q "ninja: no work to do\|^\[[0-9]*/[0-9]*\]" <<< "$out" || fail "gang-demo.sh hides the build: $out"
grep -q "1 of 1 boards OK" <<< "$out" || fail "gang-demo.sh did not load its board: $out"

[ $failures = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "scripts: all checks passed"
