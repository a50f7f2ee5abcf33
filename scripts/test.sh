#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts two throwaway MariaDB servers on
# loopback (a "local hospital" server and a "datacenter" server), runs every test, stops them.
# Extra args go to ctest (for example -R Packet).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarko-test.XXXXXX")
servers=()
cleanup() {
  for d in "${servers[@]}"; do "$root/scripts/mariadb.sh" stop "$d" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  local out
  out=$("$root/scripts/mariadb.sh" start "$1" "$work")
  eval "$out"
  servers+=("$DIR")
}
start_server local
export TARKO_TEST_LOCAL_HOST=127.0.0.1 TARKO_TEST_LOCAL_PORT=$PORT TARKO_TEST_LOCAL_SOCKET=$SOCKET \
  TARKO_TEST_LOCAL_DIR=$DIR
start_server datacenter
export TARKO_TEST_DC_HOST=127.0.0.1 TARKO_TEST_DC_PORT=$PORT TARKO_TEST_DC_SOCKET=$SOCKET \
  TARKO_TEST_DC_DIR=$DIR
export TARKO_TEST_USER=tarko TARKO_TEST_PASSWORD=tarko TARKO_TEST_TMP=$work
# Real packets of the old platform live beside the repository, not in it; tests skip without them.
if [ -z "${TARKO_VECTORS_DIR:-}" ]; then
  for d in "$root/../shared/vectors" "$root/../../shared/vectors" /work/shared/vectors; do
    if [ -d "$d" ]; then TARKO_VECTORS_DIR=$(cd "$d" && pwd); break; fi
  done
fi
export TARKO_VECTORS_DIR=${TARKO_VECTORS_DIR:-}

cd "$build"
ctest --output-on-failure -j "${TARKO_TEST_JOBS:-2}" "$@"
