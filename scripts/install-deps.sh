#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and non-interactive; run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl1-mesa-dev
  libunicorn-dev
  gdb-multiarch
  gcc-arm-none-eabi libnewlib-arm-none-eabi
  xvfb xauth xdg-utils xdotool
  groff ghostscript
  fonts-dejavu-core
  clang libclang-rt-14-dev clang-format clang-tidy
  dpkg-dev lintian man-db desktop-file-utils file
  libsqlite3-dev libpq-dev libssl-dev nlohmann-json3-dev
  postgresql libxml2-dev openssl
)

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
