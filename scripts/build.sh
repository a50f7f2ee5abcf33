#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TARKO_BUILD_DIR). Extra args go to ninja.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TARKO_BUILD_TYPE:-RelWithDebInfo}" \
  -DTARKO_WERROR="${TARKO_WERROR:-ON}" >/dev/null
cmake --build "$build" -- "$@"
