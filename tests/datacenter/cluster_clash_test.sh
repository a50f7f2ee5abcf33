#!/usr/bin/env bash
# Several gateways over a Galera cluster, for real: scripts/cluster.sh starts three nodes, two
# gateways and HAProxy on loopback; then
#   1. the clash tests (CLASH_TEST_BINARY): both gateways write the same rows at once, and a
#      signed request replayed to the other gateway is refused;
#   2. the health route: with node 2 killed, gateway 2 answers 503 and gateway 1 200, and HAProxy
#      sends a new connection to gateway 1 only; once node 2 has rejoined, gateway 2 answers 200.
# The cluster takes a minute or more to start on a busy machine, so the test runs only when
# TARKO_TEST_CLUSTER=1; otherwise it exits 77 (skipped).
#   cluster_clash_test.sh CLASH_TEST_BINARY BUILD_DIR
set -euo pipefail
[ "${TARKO_TEST_CLUSTER:-0}" = 1 ] || { echo "skipped: set TARKO_TEST_CLUSTER=1 to run"; exit 77; }
root=$(cd "$(dirname "$0")/../.." && pwd)
binary=$1
export TARKO_BUILD_DIR=$2
cluster="$root/scripts/cluster.sh"
dir=$(mktemp -d /tmp/tcl.XXXXXX)
rmdir "$dir"
trap '[ -f "$dir/cluster.env" ] && "$cluster" stop "$dir"' EXIT
trap 'exit 130' INT TERM
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

TARKO_CLUSTER_SECURE_KEY=T3st-Key.2026 "$cluster" start "$dir"
# shellcheck disable=SC1091
source "$dir/cluster.env"

TARKO_TEST_CLUSTER_NODE_PORTS="$NODE1_PORT,$NODE2_PORT,$NODE3_PORT" \
  TARKO_TEST_CLUSTER_GATEWAY_PORTS="$NODE1_CDS,$NODE2_CDS" \
  TARKO_TEST_DC_PORT=$NODE1_PORT TARKO_TEST_USER=tarko TARKO_TEST_PASSWORD=tarko \
  "$binary" || fail "the clash tests failed"

# The HTTP status of GET /health on a port.
health() {
  python3 - "$1" <<'PY'
import http.client, sys
try:
    c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
    c.request("GET", "/health")
    print(c.getresponse().status)
except OSError:
    print(0)
PY
}
# Waits (at most $3 seconds) until GET /health on port $1 answers $2.
await_health() {
  for _ in $(seq 1 $(($3 * 5))); do
    [ "$(health "$1")" = "$2" ] && return 0
    sleep 0.2
  done
  return 1
}
await_health "$NODE1_CDS" 200 10 || fail "gateway 1 not healthy at start"
await_health "$NODE2_CDS" 200 10 || fail "gateway 2 not healthy at start"
"$cluster" kill-node "$dir" 2
await_health "$NODE2_CDS" 503 10 || fail "gateway 2 still healthy with its node killed"
[ "$(health "$NODE1_CDS")" = 200 ] || fail "gateway 1 unhealthy while node 2 is down"
[ "$(health "$NODE2_DATASNAP")" = 503 ] || fail "gateway 2's server-method listener still healthy"
# HAProxy takes gateway 2 out after two failed checks a second apart: then every new connection
# through it is answered by gateway 1.
await_haproxy_down() {
  for _ in $(seq 1 50); do
    grep -q "gw2 is DOWN" "$dir/haproxy.log" && return 0
    sleep 0.2
  done
  return 1
}
await_haproxy_down || fail "HAProxy did not take gateway 2 out"
for _ in 1 2 3 4; do
  [ "$(health "$LB_CDS")" = 200 ] || fail "a call through HAProxy reached the gateway without a node"
done
"$cluster" start-node "$dir" 2
await_health "$NODE2_CDS" 200 60 || fail "gateway 2 not healthy after node 2 rejoined"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "cluster clash and health: passed"
