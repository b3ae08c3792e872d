#!/usr/bin/env bash
# Retakes docs/screenshots/romlift-*.png: the real window against boardsim in a virtual
# display (disconnected; connected with Flash and "Erase Sectors"; after loading the analog
# test image into flash). Needs a build (scripts/build.sh) and xvfb-run.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
out=$top/docs/screenshots
work=/tmp/romlift-demo
rm -rf "$work" && mkdir -p "$work"
mkdir -p "$out"

"$build/sim/boardsim/boardsim" --link "$work/board-uart" &
board=$!
trap 'kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "$work/board-uart" ] && break; sleep 0.1; done

cd "$work"
printf '[Serial]\nSerPort=Com1\n\n[Ports]\nCOM1=%s\n' "$work/board-uart" > Romlift.ini
cp "$build/firmware/cross/analog_test.bin" .
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/hostloader/qt/romlift_screenshots" "$out" analog_test.bin flash
