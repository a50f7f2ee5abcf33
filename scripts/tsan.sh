#!/usr/bin/env bash
# ThreadSanitizer run of the threaded tests: builds them with Clang, -fsanitize=thread and the
# compiler-checked lock annotations (-Wthread-safety, warnings as errors) in a build folder of its
# own, starts its own pair of MariaDB servers and runs every test of those programs. Not part of
# .ci/run: it is slow and takes the machine's cores; run it after changing anything threads share.
#   scripts/tsan.sh [test program ...]     (default: the threaded test programs below)
# TARKO_TSAN_BUILD_DIR: the build folder (default build-tsan/ in the project).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_TSAN_BUILD_DIR:-$root/build-tsan}

# The test programs whose code under test runs on several threads.
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(worker_thread_test base_remote_client_test tarko_workerbase_master_integration_tests
    tarko_sync_local_integration_tests sync_remote_access_test remote_client_test
    datacenter_unit_tests datacenter_integration_tests)
fi

"$root/scripts/install-deps.sh"
start=$(date +%s)
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARKO_WERROR=ON -DCMAKE_CXX_FLAGS="-fsanitize=thread -Wthread-safety" \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
fi
cmake --build "$build" -- -j "${TARKO_TSAN_JOBS:-2}" "${programs[@]}"
built=$(date +%s)

source "$root/scripts/test-servers.sh"
tarko_start_test_servers
# Every report is printed and fails the program that ran into it.
export TSAN_OPTIONS="second_deadlock_stack=1 exitcode=66 ${TSAN_OPTIONS:-}"

status=0
for p in "${programs[@]}"; do
  bin=$(find "$build/tests" -name "$p" -type f -perm -u+x | head -1)
  if [ -z "$bin" ]; then
    echo "tsan: $p not built" >&2
    status=1
    continue
  fi
  echo "tsan: $p"
  if ! (cd "$(dirname "$bin")" && "$bin" --gtest_brief=1); then
    echo "tsan: $p FAILED" >&2
    status=1
  fi
done
echo "tsan: build $((built - start)) s, tests $(($(date +%s) - built)) s"
exit "$status"
