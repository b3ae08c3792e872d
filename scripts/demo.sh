#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the emulated board (boardsim running
# the loader agent) on a pseudo-terminal, points COM1 at it through Romlift.ini, and opens
# Romlift in a working directory that holds a sample image and the user guide. Closing
# Romlift stops the emulated board.
#
#   bash scripts/demo.sh              # on a desktop
#   xvfb-run -a bash scripts/demo.sh  # on a machine without a display (nothing to click there)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
work=${ROMLIFT_DEMO_DIR:-$build/romlift-demo}

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
Everything is built. This demo opens Romlift, a desktop program, but this machine has no display
(DISPLAY and WAYLAND_DISPLAY are empty). Run it on a desktop, or in a virtual display:

    xvfb-run -a bash scripts/demo.sh

MSG
  exit 1
fi

romlift=$build/hostloader/qt/Romlift
boardsim=$build/sim/boardsim/boardsim
sample=$build/firmware/cross/analog_test.bin
guide=$build/hostloader/qt/RomliftHelp.pdf
for f in "$romlift" "$boardsim" "$sample" "$guide"; do
  [ -e "$f" ] || { echo "demo: missing $f (did the build succeed?)" >&2; exit 1; }
done

mkdir -p "$work"
link=$work/board-uart
cp "$sample" "$work/analog_test.bin"
cp "$guide" "$work/RomliftHelp.pdf"
# COM1 is the emulated board's line, and the port the window starts with.
printf '[Serial]\nSerPort=Com1\n\n[Ports]\nCOM1=%s\n' "$link" > "$work/Romlift.ini"

"$boardsim" --link "$link" &  # runs the loader agent of the build
board=$!
trap 'kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "demo: boardsim did not come up on $link" >&2; exit 1; }

cat <<MSG
Romlift is starting in $work
  1. Press "Connect to Target" (COM1 is the emulated board).
  2. Press "Select File to Load" and pick analog_test.bin.
  3. Choose Flash (base 00000000) or SRAM (base 10000000), press "Load Memory":
     the status line ends with "Write Verify Passed", the progress text with "Load 100% complete".
Close the window to stop the demo.
MSG
cd "$work"
"$romlift"
