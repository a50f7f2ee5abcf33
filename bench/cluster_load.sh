#!/usr/bin/env bash
# The gateway load test on a datacenter of several machines (scripts/cluster.sh: three Galera
# nodes, two gateways, HAProxy), all on loopback:
#   1. 100 agents through HAProxy, every row read back through the gateways and compared;
#   2. the same load while node 2 is killed and restarted and then gateway 1 is killed and
#      restarted;
# the agents are the agent program's own remote calls (BM_AgentTransportLoad: its transports,
# their retries, pauses and delta keys; a call they give up on is a failure);
# TARKO_CLUSTER_LOAD_AGENTS=http runs the benchmark's own callers instead (BM_GatewayLoad, a
# failed call retried for up to 120 s, a delta with its key);
# after each run, every unit's table is compared node by node (row count and a checksum of
# every row). Prints the benchmark's figures and the comparison; the benchmark's whole output is
# kept beside the cluster folder (DIR.bench-1.log, DIR.bench-2.log).
#
#   bench/cluster_load.sh [BUILD_DIR]      (default build/; needs datacenter_load_bench built)
# TARKO_CLUSTER_LOAD_KEEP=1 keeps the cluster folder (logs) at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench_bin=$(find "$build" -type f -name datacenter_load_bench -perm -u+x | head -1)
[ -n "$bench_bin" ] || { echo "datacenter_load_bench is not built in $build" >&2; exit 1; }
case "${TARKO_CLUSTER_LOAD_AGENTS:-transports}" in
  transports) load='BM_AgentTransportLoad/100/' ;;
  http) load='BM_GatewayLoad/100/' ;;
  *) echo "TARKO_CLUSTER_LOAD_AGENTS is transports or http" >&2; exit 1 ;;
esac
cluster="$root/scripts/cluster.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarko-cluster-load.XXXXXX")
rmdir "$dir"
fault_pid=""

cleanup() {
  [ -z "$fault_pid" ] || kill "$fault_pid" 2>/dev/null || true
  if [ -f "$dir/cluster.env" ]; then
    if [ "${TARKO_CLUSTER_LOAD_KEEP:-}" = 1 ]; then
      "$cluster" kill-gateway "$dir" 1 || true
      echo "cluster left running in $dir (scripts/cluster.sh stop $dir)" >&2
    else
      "$cluster" stop "$dir" || true
    fi
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The agents sign with the test fixture's secure key.
export TARKO_BUILD_DIR=$build
TARKO_CLUSTER_SECURE_KEY=T3st-Key.2026 "$cluster" start "$dir"
# shellcheck disable=SC1091
source "$dir/cluster.env"
export TARKO_TEST_DC_PORT=$NODE1_PORT TARKO_TEST_LOCAL_PORT=$NODE1_PORT
export TARKO_TEST_USER=tarko TARKO_TEST_PASSWORD=tarko
export TARKO_BENCH_GATEWAY_PORT=$LB_CDS

# Every unit database: rows and a checksum of every row, per node; all nodes must agree.
compare_nodes() {
  local n sums=()
  for n in $(seq 1 "$NODES"); do
    "$cluster" sql "$dir" "$n" -N -B -e "
      SELECT GROUP_CONCAT(CONCAT(SCHEMA_NAME) ORDER BY SCHEMA_NAME) FROM information_schema.SCHEMATA
      WHERE SCHEMA_NAME LIKE 'dw\\_L%'" >"$dir/schemas-$n"
    local sql="" s
    for s in $(tr ',' ' ' <"$dir/schemas-$n"); do
      sql+="SELECT '$s', COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS('|', vn, hn, note, amount, hospcode))), 0) FROM \`$s\`.bench_visit;"
    done
    "$cluster" sql "$dir" "$n" -N -B -e "$sql" >"$dir/rows-node$n"
    sums+=("$(md5sum <"$dir/rows-node$n" | cut -c1-32)")
    echo "   node $n: $(wc -l <"$dir/rows-node$n") unit tables, $(awk '{s+=$2} END {print s}' "$dir/rows-node$n") rows, digest ${sums[-1]}"
  done
  local first=${sums[0]} d
  for d in "${sums[@]}"; do
    [ "$d" = "$first" ] || { echo "   NODES DIFFER" >&2; return 1; }
  done
  echo "   every node holds the same rows"
}

echo "== 100 agents through HAProxy, two gateways, three nodes"
echo "   load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench_bin" --benchmark_filter="$load" 2>&1 | tee "$dir.bench-1.log" |
  grep -E "BM_|lost rows|failed call|longest call|retried"
echo "   load average $(cut -d' ' -f1-3 /proc/loadavg)"
compare_nodes

echo "== The same load while node 2 and then gateway 1 are killed and restarted"
# The benchmark enrols 100 new units first; the faults start once their load is under way.
schemas() {
  "$cluster" sql "$dir" 1 -N -B -e \
    "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'dw\\_L%'"
}
enrolled_before=$(schemas)
(
  while [ "$(schemas)" -lt $((enrolled_before + 100)) ]; do sleep 1; done
  sleep 10
  echo "   $(date +%T) killing node 2 (load average $(cut -d' ' -f1 /proc/loadavg))"
  "$cluster" kill-node "$dir" 2
  sleep 5
  echo "   $(date +%T) starting node 2"; "$cluster" start-node "$dir" 2
  echo "   $(date +%T) node 2 synced; killing gateway 1"; "$cluster" kill-gateway "$dir" 1
  sleep 3
  echo "   $(date +%T) starting gateway 1"; "$cluster" start-gateway "$dir" 1
  echo "   $(date +%T) gateway 1 listening (load average $(cut -d' ' -f1 /proc/loadavg))"
) &
fault_pid=$!
TARKO_BENCH_RETRY_SECONDS=120 TARKO_BENCH_TOTAL_ROUNDS=${TARKO_CLUSTER_LOAD_ROUNDS:-12000} \
  "$bench_bin" --benchmark_filter="$load" 2>&1 | tee "$dir.bench-2.log" |
  grep -E "BM_|lost rows|failed call|longest wait|longest call|retried"
echo "   load average $(cut -d' ' -f1-3 /proc/loadavg)"
wait "$fault_pid" || true
fault_pid=""
compare_nodes
