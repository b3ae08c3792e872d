#!/usr/bin/env bash
# Many boards at once: starts N emulated boards (boardsim running the loader agent, each on its
# own pseudo-terminal at the real line speed), lists them in a ports file, and loads one image
# into the flash of all of them with one romlift-cli command, then verifies it the same way.
# At the end the boards are stopped.
#
#   bash scripts/gang-demo.sh        # 4 boards
#   bash scripts/gang-demo.sh 8      # 8 boards
#   bash scripts/gang-demo.sh -j 4   # build with 4 jobs (default: every core)
#
# GANG_DEMO_KIB sets the image size (default 64 KiB, about 12 s on the paced lines);
# GANG_DEMO_DIR the working directory (default build/gang-demo). The build is made first
# unless GANG_DEMO_NO_BUILD=1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
take_jobs "$@"
build=${BUILD_DIR:-$top/build}
work=${GANG_DEMO_DIR:-$build/gang-demo}
case "${ARGS[0]:-}" in
  -h | --help) print_help; exit 0 ;;
esac
[ ${#ARGS[@]} -le 1 ] || { echo "usage: gang-demo.sh [-j N] [BOARDS]" >&2; exit 2; }
boards=${ARGS[0]:-4}
kib=${GANG_DEMO_KIB:-64}
[[ "$boards" =~ ^[1-9][0-9]*$ ]] || { echo "usage: gang-demo.sh [-j N] [BOARDS]" >&2; exit 2; }
[[ "$kib" =~ ^[1-9][0-9]*$ ]] || { echo "gang-demo: GANG_DEMO_KIB must be a number" >&2; exit 2; }

if [ "${GANG_DEMO_NO_BUILD:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh" --programs
  # What it builds, as it builds it: a first build takes minutes.
  echo "gang-demo: building romlift-cli and boardsim in $build ($JOBS jobs)"
  cmake -S "$top" -B "$build" -G Ninja ${CMAKE_ARGS:-} >/dev/null
  cmake --build "$build" --parallel "$JOBS" --target romlift-cli boardsim  # and the firmware
fi
cli=$build/hostloader/cli/romlift-cli
boardsim=$build/sim/boardsim/boardsim
for f in "$cli" "$boardsim"; do
  [ -x "$f" ] || { echo "gang-demo: missing $f (did the build succeed?)" >&2; exit 1; }
done

mkdir -p "$work"
cd "$work"
rm -f rack.txt
pids=()
stop_boards() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_boards EXIT
for i in $(seq "$boards"); do
  "$boardsim" --paced --link "$work/board$i" --flash "$work/flash$i.bin" 2>"$work/board$i.log" &
  pids+=($!)
  echo "./board$i" >> rack.txt
done
for i in $(seq "$boards"); do
  for _ in $(seq 100); do [ -e "$work/board$i" ] && break; sleep 0.05; done
  [ -e "$work/board$i" ] || { echo "gang-demo: board $i did not come up" >&2; exit 1; }
done

head -c $((kib * 1024)) /dev/urandom > image.bin
echo "gang-demo: $boards boards in $work, listed in rack.txt; image.bin is $kib KiB"
echo
echo "\$ romlift-cli --ports rack.txt --flash load --base 0 image.bin --json load.json"
status=0
"$cli" --ports rack.txt --flash load --base 0 image.bin --json load.json || status=$?
echo
echo "\$ romlift-cli --ports rack.txt --flash verify --base 0 image.bin"
"$cli" --ports rack.txt --flash verify --base 0 image.bin || status=$?
echo
echo "gang-demo: the table as JSON is in $work/load.json"
exit "$status"
