#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent and non-interactive; run as root
# (or as a user who may use sudo).
#
#   bash scripts/install-deps.sh              everything: the build, the programs and the
#                                             whole test suite (what CI runs)
#   bash scripts/install-deps.sh --programs   what building and running the programs takes
#                                             (the demos), none of the servers and tools only
#                                             the tests use
#   bash scripts/install-deps.sh --list [--programs]   the packages, one a line; installs none
set -euo pipefail

# Building every part and running the programs, the demos among them.
programs=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl1-mesa-dev
  libunicorn-dev liblz4-dev
  gcc-arm-none-eabi libnewlib-arm-none-eabi
  xvfb xauth xdg-utils
  groff ghostscript
  fonts-dejavu-core
  libsqlite3-dev libpq-dev libssl-dev nlohmann-json3-dev libxml2-dev openssl
  libcpp-httplib-dev libjs-chart.js
)
# What only the tests and the packaging use: the debugger session, window input, the fuzzers
# and their compiler, the style check, the package checks, the PostgreSQL server the records
# tests start for themselves and the browser the dashboard's tests drive.
tests=(
  gdb-multiarch xdotool
  clang libclang-rt-14-dev clang-format clang-tidy
  dpkg-dev lintian man-db desktop-file-utils file
  postgresql chromium chromium-driver
)

packages=("${programs[@]}" "${tests[@]}")
list=0
for arg in "$@"; do
  case "$arg" in
    --programs) packages=("${programs[@]}") ;;
    --list) list=1 ;;
    -h | --help) awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; exit 0 ;;
    *) echo "install-deps: unknown argument $arg (try --help)" >&2; exit 2 ;;
  esac
done
if [ $list = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
