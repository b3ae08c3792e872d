#!/usr/bin/env bash
# Builds the Debian package of the tools: installs what is missing, builds, and packs
# build/packages/boardtools_<version>_<arch>.deb, then shows what lintian says of it.
#
#   bash scripts/package.sh [-j N]                     N build jobs (default: every core)
#   apt install ./build/packages/boardtools_*.deb      as root (else with sudo in front)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
take_jobs "$@"
no_other_args
build=${BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
(cd "$build" && cpack --config CPackConfig.cmake -B "$build/packages")
deb=$(ls -t "$build"/packages/boardtools_*.deb | head -1)
lintian --allow-root --tag-display-limit 0 "$deb" || true
echo "Package: $deb"
