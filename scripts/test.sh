#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts two throwaway MariaDB servers on
# loopback (a "local hospital" server and a "datacenter" server), runs every test, stops them.
# Extra args go to ctest (for example -R Packet).
#
# Here every test's servers are required (TARKO_TEST_REQUIRE=1): a test that finds no server fails
# instead of skipping, so the run cannot pass with tests left out. The packet vectors are public
# files kept beside the repository (../shared/vectors), never in it; where a machine lacks them
# their tests skip, and this script says so before the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"

source "$root/scripts/test-servers.sh"
tarko_start_test_servers

cd "$build"
ctest --output-on-failure -j "${TARKO_TEST_JOBS:-2}" "$@"
