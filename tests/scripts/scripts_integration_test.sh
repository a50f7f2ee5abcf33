#!/usr/bin/env bash
# The test scripts never leave a server behind, and under test.sh a missing server fails a test.
#   scripts_integration_test.sh SERVER_TEST_BINARY
# SERVER_TEST_BINARY: a gtest binary whose tests need the local MariaDB server.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
server_test=$1
# A short folder: the servers started below nest two more levels in it, and a socket path has at
# most 107 characters.
tmp=$(mktemp -d /tmp/tss.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Whether any PID listed in the file still runs; ends those that do (they are this test's).
left_running() {
  local pid found=1
  for pid in $(cat "$1" 2>/dev/null); do
    if kill -0 "$pid" 2>/dev/null; then
      found=0
      kill "$pid"
    fi
  done
  return $found
}

# 1. mariadb.sh: the account step after the server's start fails.
mkdir -p "$tmp/bin1"
cat >"$tmp/bin1/mariadb" <<'STUB'
#!/usr/bin/env bash
for a in "$@"; do
  case "$a" in --socket=*) s=${a#--socket=}; cat "$(dirname "$s")/server.pid" >>"$PIDS";; esac
done
echo "ERROR 1045 (28000): Access denied" >&2
exit 1
STUB
chmod +x "$tmp/bin1/mariadb"
if PIDS=$tmp/pids1 PATH="$tmp/bin1:$PATH" "$root/scripts/mariadb.sh" start failing "$tmp" \
  >/dev/null 2>"$tmp/err1"; then
  fail "mariadb.sh start reported success although the account step failed"
fi
[ -s "$tmp/pids1" ] || fail "mariadb.sh never reached the account step: $(cat "$tmp/err1")"
if left_running "$tmp/pids1"; then fail "mariadb.sh left its server running"; fi

# 2. test.sh: the test run fails after both servers started.
mkdir -p "$tmp/root/scripts" "$tmp/bin2" "$tmp/build"
cp "$root/scripts/test.sh" "$root/scripts/test-servers.sh" "$root/scripts/mariadb.sh" \
  "$tmp/root/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tmp/root/scripts/build.sh"
cat >"$tmp/bin2/ctest" <<'STUB'
#!/usr/bin/env bash
cat "$TARKO_TEST_LOCAL_DIR/server.pid" "$TARKO_TEST_DC_DIR/server.pid" >>"$PIDS"
exit 8
STUB
chmod +x "$tmp/root/scripts/"*.sh "$tmp/bin2/ctest"
PIDS=$tmp/pids2 PATH="$tmp/bin2:$PATH" TARKO_BUILD_DIR=$tmp/build TMPDIR=$tmp \
  "$tmp/root/scripts/test.sh" >"$tmp/out2" 2>&1
rc=$?
[ "$rc" -eq 8 ] || fail "test.sh exited $rc instead of the tests' 8: $(cat "$tmp/out2")"
[ "$(wc -l <"$tmp/pids2" 2>/dev/null || echo 0)" -eq 2 ] || fail "test.sh did not start two servers"
if left_running "$tmp/pids2"; then fail "test.sh left a server running"; fi

# 3. A test that needs a server: skipped by hand, failed when required.
if ! env -u TARKO_TEST_LOCAL_PORT TARKO_TEST_REQUIRE=0 "$server_test" >"$tmp/out3" 2>&1; then
  fail "without a server and not required, the tests should skip: $(tail -5 "$tmp/out3")"
fi
grep -q "SKIPPED" "$tmp/out3" || fail "nothing was skipped without a server"
if env -u TARKO_TEST_LOCAL_PORT TARKO_TEST_REQUIRE=1 "$server_test" >"$tmp/out4" 2>&1; then
  fail "without a server under TARKO_TEST_REQUIRE=1 the tests passed"
fi

[ "$failures" -eq 0 ] && echo "PASS"
exit $((failures > 0))
