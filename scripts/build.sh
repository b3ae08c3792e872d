#!/usr/bin/env bash
# Configures and builds everything (host programs, firmware images, emulated boards) in build/,
# or the build of another preset of CMakePresets.json (PRESET=asan: build-asan/, ...).
# BUILD_DIR names another folder; CMAKE_ARGS are added to the configure step; BUILD_TARGETS
# (blank-separated) builds only those targets.
#   bash scripts/build.sh [-j N]    N build jobs (default: every core)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
take_jobs "$@"
no_other_args
preset=${PRESET:-normal}
if [ "$preset" = normal ]; then default=$top/build; else default=$top/build-$preset; fi
build=${BUILD_DIR:-$default}
cmake --preset "$preset" -S "$top" -B "$build" ${CMAKE_ARGS:-}
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$JOBS" "${targets[@]}"
