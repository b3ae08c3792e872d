#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs the whole suite.
#   bash scripts/test.sh [-j N]    N build and test jobs (default: every core)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
take_jobs "$@"
no_other_args
"$top/scripts/install-deps.sh"
# The tree keeps one style (.clang-format): code out of style fails the command at once.
"$top/scripts/format.sh" --check
# Warnings in the project's own code fail the build here (CI runs this command).
export CMAKE_ARGS="-DBOARDTOOLS_WERROR=ON ${CMAKE_ARGS:-}"
"$top/scripts/build.sh"
build=${BUILD_DIR:-$top/build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$JOBS" --timeout 600
# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a second build
# (build-asan/), then the tests of code that runs threads under ThreadSanitizer, in a third
# (build-tsan/; the test programs labelled "threads" and the programs they start). They
# double the build time, so by default they run only on machines with at least 8 cores, where
# the whole command stays within a few minutes; BOARDTOOLS_TEST_SANITIZE=1 forces them, =0
# skips them. See fuzz/README.md.
sanitize=${BOARDTOOLS_TEST_SANITIZE:-auto}
if [ "$sanitize" = auto ]; then
  if [ "$(nproc)" -ge 8 ]; then sanitize=1; else sanitize=0; fi
fi
if [ "$sanitize" = 1 ]; then
  echo "Running the suite again under AddressSanitizer and UndefinedBehaviorSanitizer"
  asan=${SANITIZE_BUILD_DIR:-$top/build-asan}
  PRESET=asan BUILD_DIR=$asan "$top/scripts/build.sh"
  ctest --test-dir "$asan" --output-on-failure --parallel "$JOBS" --timeout 600

  echo "Running the tests of threads under ThreadSanitizer"
  tsan=${TSAN_BUILD_DIR:-$top/build-tsan}
  PRESET=tsan BUILD_DIR=$tsan BUILD_TARGETS=thread_tests "$top/scripts/build.sh"
  ctest --test-dir "$tsan" --label-regex '^threads$' --output-on-failure --parallel "$JOBS" \
        --timeout 600
fi
