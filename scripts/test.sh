#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs the whole suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${BUILD_DIR:-$top/build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a second build,
# on request (BOARDTOOLS_TEST_SANITIZE=1): it doubles the build time, too much for small
# machines. See fuzz/README.md.
if [ "${BOARDTOOLS_TEST_SANITIZE:-0}" = 1 ]; then
  asan=${SANITIZE_BUILD_DIR:-$top/build-asan}
  BUILD_DIR=$asan CMAKE_ARGS="-DBOARDTOOLS_SANITIZE=ON ${CMAKE_ARGS:-}" "$top/scripts/build.sh"
  ctest --test-dir "$asan" --output-on-failure --parallel "$(nproc)" --timeout 600
fi
