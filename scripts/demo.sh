#!/usr/bin/env bash
# The main job: installs what is missing, builds what the demo needs, starts the emulated board
# (boardsim running the loader agent) on a pseudo-terminal, points COM1 at it through
# Romlift.ini, and opens Romlift in a working directory that holds sample images (a raw one,
# and the same program as ELF, Intel HEX and S-records for flash and for SRAM) and the user
# guide. Closing Romlift stops the emulated board.
#
#   bash scripts/demo.sh              # on a desktop: the window, for you to use
#   bash scripts/demo.sh --headless   # no one to click: the job played through the window
#   bash scripts/demo.sh -j 4         # build with 4 jobs (default: every core)
#
# Headless (chosen by itself on a machine without a display, and inside xvfb-run): the window
# runs in a virtual display, connects, loads the sample image into flash as a user would, and
# a picture of it is saved; then romlift-cli verifies the board's flash against the image. It
# prints where the picture is and exits 0 when the load and the verification passed.
#
# Environment: BUILD_DIR (default build/), ROMLIFT_DEMO_DIR (the working directory, default
# $BUILD_DIR/romlift-demo), ROMLIFT_DEMO_PREBUILT=1 (use the build as it is: no installing, no
# building; for the test suite).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
take_jobs "$@"
build=${BUILD_DIR:-$top/build}
work=${ROMLIFT_DEMO_DIR:-$build/romlift-demo}

headless=0
for arg in "${ARGS[@]}"; do
  case "$arg" in
    --headless) headless=1 ;;
    -h|--help) print_help; exit 0 ;;
    *) echo "demo: unknown argument $arg (try --help)" >&2; exit 2 ;;
  esac
done
# No display, or the virtual one xvfb-run made (its authority file lives in its own folder):
# nobody would see the window.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi
case "${XAUTHORITY:-}" in */xvfb-run.*/*) headless=1 ;; esac

if [ "${ROMLIFT_DEMO_PREBUILT:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh" --programs
  cmake -S "$top" -B "$build" -G Ninja ${CMAKE_ARGS:-} >/dev/null
  targets=(Romlift boardsim)  # boardsim brings the firmware images
  [ $headless = 1 ] && targets+=(romlift_screenshots romlift-cli)
  cmake --build "$build" --parallel "$JOBS" --target "${targets[@]}"
fi

romlift=$build/hostloader/qt/Romlift
player=$build/hostloader/qt/romlift_screenshots
cli=$build/hostloader/cli/romlift-cli
boardsim=$build/sim/boardsim/boardsim
firmware=$build/firmware/cross
sample=$firmware/analog_test.bin
# The same program linked into flash and into SRAM, in the formats with addresses of their own.
images=()
for memory in flash sram; do
  for kind in elf hex srec; do images+=("$firmware/analog_test_$memory.$kind"); done
done
guide=$build/hostloader/qt/RomliftHelp.pdf
needed=("$boardsim" "$sample" "${images[@]}")
if [ $headless = 1 ]; then needed+=("$player" "$cli"); else needed+=("$romlift" "$guide"); fi
for f in "${needed[@]}"; do
  [ -e "$f" ] || { echo "demo: missing $f (did the build succeed?)" >&2; exit 1; }
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
link=$work/board-uart
cp "$sample" "${images[@]}" "$work/"
[ -e "$guide" ] && cp "$guide" "$work/RomliftHelp.pdf"
# COM1 is the emulated board's line, and the port the window starts with.
printf '[Serial]\nSerPort=Com1\n\n[Ports]\nCOM1=%s\n' "$link" > "$work/Romlift.ini"

"$boardsim" --link "$link" &  # runs the loader agent of the build
board=$!
trap 'kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "demo: boardsim did not come up on $link" >&2; exit 1; }
cd "$work"

if [ $headless = 0 ]; then
  cat <<MSG
Romlift is starting in $work
  1. Press "Connect to Target" (COM1 is the emulated board).
  2. Press "Select File to Load" and pick analog_test.bin (raw bytes, loaded at the base you
     type), or one of analog_test_flash.elf/.hex/.srec and analog_test_sram.elf/.hex/.srec
     (they carry their addresses: the base box shows where they load).
  3. Choose Flash (base 00000000) or SRAM (base 10000000), press "Load Memory":
     the status line ends with "Write Verify Passed", the progress text with "Load 100% complete".
Close the window to stop the demo.
MSG
  "$romlift"
  exit 0
fi

shots=$work/screenshots
mkdir -p "$shots"
echo "demo: no one to see the window here; playing the job through it in a virtual display"
play=("$player" "$shots" analog_test.bin flash)
# Inside xvfb-run the display is there already; otherwise make one.
if [ -z "${DISPLAY:-}" ]; then play=(xvfb-run -a -s "-screen 0 1024x768x24" "${play[@]}"); fi
if ! "${play[@]}"; then
  echo "demo: the load through the window failed" >&2
  exit 1
fi
echo
echo "demo: verifying the board's flash against analog_test.bin with romlift-cli"
if ! "$cli" --port "$link" --flash verify --base 0 analog_test.bin; then
  echo "demo: the board's flash does not hold the image" >&2
  exit 1
fi
echo "demo: done. The window after the load: $shots/romlift-after-load.png"
