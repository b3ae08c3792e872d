#!/usr/bin/env bash
# The demo on a machine without a display, as a new user runs it: it must play the main job
# through the window in a virtual display, verify the board's flash, name the picture and exit 0.
#   demo_headless_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/romlift-demo-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM BUILD_DIR="$1" ROMLIFT_DEMO_DIR="$work" \
      ROMLIFT_DEMO_PREBUILT=1 timeout 300 bash "$top/scripts/demo.sh" 2>&1) || { echo "$out"; echo "demo failed"; exit 1; }
echo "$out"
picture=$(echo "$out" | sed -n 's/^demo: done. The window after the load: //p')
[ -n "$picture" ] || { echo "no picture named"; exit 1; }
[ -s "$picture" ] || { echo "no picture at $picture"; exit 1; }
echo "$out" | grep -q "Read Verify Passed" || { echo "romlift-cli did not verify"; exit 1; }
# The demo folder holds the program in every format, for flash and for SRAM.
for memory in flash sram; do
  for kind in elf hex srec; do
    [ -s "$work/analog_test_$memory.$kind" ] || { echo "the demo folder lacks analog_test_$memory.$kind"; exit 1; }
  done
done
[ ! -e "$work/board-uart" ] || { echo "the board was left running"; exit 1; }
