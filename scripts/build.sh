#!/usr/bin/env bash
# Configures and builds everything (host programs, firmware images, emulated boards) in build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja ${CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)"
