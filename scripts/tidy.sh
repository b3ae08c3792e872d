#!/usr/bin/env bash
# Runs clang-tidy's bug-prone checks (.clang-tidy) over the production code of a build
# (its compile_commands.json; default build/): every source of the tree outside the tests.
# Exits 1 when a check finds something.
#   scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
command -v run-clang-tidy >/dev/null || { echo "tidy: clang-tidy is not installed (scripts/install-deps.sh)"; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json (build first)"; exit 2; }
cd "$top"
run-clang-tidy -p "$build" -quiet -j "$(nproc)" \
    "^$top/(bench|firmware|hostloader|platform|protocol|sim|station)/(?!.*tests/).*\.cpp$" \
    > "$build/tidy.log" 2>&1 || true
if grep -E "warning: .*\[bugprone" "$build/tidy.log"; then
  echo "tidy: bug-prone findings above (all of them in $build/tidy.log)"
  exit 1
fi
echo "tidy: no bug-prone findings"
