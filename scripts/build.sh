#!/usr/bin/env bash
# Configures and builds everything (host programs, firmware images, emulated boards) in build/.
#   bash scripts/build.sh [-j N]    N build jobs (default: every core)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
take_jobs "$@"
no_other_args
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja ${CMAKE_ARGS:-}
cmake --build "$build" --parallel "$JOBS"
