#!/usr/bin/env bash
# A datacenter of several machines, on loopback: a three-node MariaDB Galera cluster, two
# `tarko-datacenter serve` gateways (gateway N talks to node N) and an HAProxy in front of them.
#
#   scripts/cluster.sh start DIR           start everything; DIR/cluster.env holds the ports
#   scripts/cluster.sh stop DIR            stop everything (by the PIDs recorded) and delete DIR
#   scripts/cluster.sh kill-node DIR N     kill node N (SIGKILL, as a crash)
#   scripts/cluster.sh start-node DIR N    start node N again; it rejoins and catches up
#   scripts/cluster.sh kill-gateway DIR N  kill gateway N (SIGKILL)
#   scripts/cluster.sh start-gateway DIR N start gateway N again
#   scripts/cluster.sh sql DIR N [ARGS]    the mariadb client on node N as the admin account
#
# Settings (environment): TARKO_BUILD_DIR (where tarko-datacenter is built, default build/),
# TARKO_CLUSTER_NODES (default 3), TARKO_CLUSTER_GATEWAYS (default 2), TARKO_CLUSTER_INIT=0 to
# skip `admin init`, TARKO_CLUSTER_SECURE_KEY (a given secure key, for a benchmark whose agents
# sign with it). Everything listens on 127.0.0.1 only. The secure key is made at start and
# kept in DIR/datacenter-N.ini (mode 600) with the admin password; nothing is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
provider=/usr/lib/galera/libgalera_smm.so
admin_user=tarko
admin_password=tarko
marker=.tarko-cluster
# Run by root, the servers run as mysql: the joiner's rsync daemon of a state transfer would
# otherwise drop to nobody and could not write the data folder.
server_user=()
[ "$(id -u)" -eq 0 ] && server_user=(--user=mysql)

die() { echo "cluster: $*" >&2; exit 1; }

# Distinct free loopback ports, one per line.
free_ports() {
  python3 - "$1" <<'PY'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
for s in socks: print(s.getsockname()[1])
for s in socks: s.close()
PY
}

datacenter_bin() {
  local found
  found=$(find "$build" -type f -name tarko-datacenter -perm -u+x 2>/dev/null | head -1)
  [ -n "$found" ] || die "tarko-datacenter is not built in $build (set TARKO_BUILD_DIR)"
  echo "$found"
}

load_env() {
  dir=$(cd "$1" && pwd)
  [ -f "$dir/$marker" ] || die "$dir holds no cluster started by this script"
  # shellcheck disable=SC1091
  source "$dir/cluster.env"
}

node_var() { local v="NODE$2_$1"; echo "${!v}"; }

gcomm_address() {
  local i list=""
  for i in $(seq 1 "$NODES"); do list+="${list:+,}127.0.0.1:$(node_var GALERA "$i")"; done
  echo "gcomm://$list"
}

node_sql() {
  local n=$1; shift
  mariadb --no-defaults --socket="$dir/node$n/mysqld.sock" -uroot "$@"
}

# State transfers come from a node without a gateway where there is one (then any other): an
# rsync donor is locked while it copies, and a gateway over it could not serve meanwhile.
sst_donors() {
  local i list=""
  for i in $(seq $((GATEWAYS + 1)) "$NODES"); do [ "$i" = "$1" ] || list+="node$i,"; done
  echo "$list"
}

# After a crash the node's saved position is unknown (seqno -1). Recovering it from InnoDB lets
# the node catch up by an incremental transfer from a donor's cache instead of a full copy.
recovered_position() {
  local nd="$dir/node$1" found
  grep -q '^seqno: *-1' "$nd/data/grastate.dat" 2>/dev/null || return 0
  found=$(mariadbd --no-defaults "${server_user[@]}" --datadir="$nd/data" \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=64M --skip-networking \
    --socket="$nd/recover.sock" --pid-file="$nd/recover.pid" --binlog-format=ROW \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-address="$(gcomm_address)" \
    --wsrep-recover 2>&1 >/dev/null |
    sed -n 's/.*WSREP: Recovered position: *\([0-9a-f-]*:-\{0,1\}[0-9]*\).*/\1/p' | tail -1 || true)
  case "$found" in "" | *:-1) ;; *) echo "$found" ;; esac
}

# Starts node N; `new` bootstraps a new cluster from it. Waits until it is synced.
start_node() {
  local n=$1 mode=${2:-join}
  local nd="$dir/node$n" extra=() donors position
  [ "$mode" = new ] && extra=(--wsrep-new-cluster)
  donors=$(sst_donors "$n")
  [ -z "$donors" ] || extra+=(--wsrep-sst-donor="$donors")
  if [ "$mode" != new ]; then
    position=$(recovered_position "$n")
    [ -z "$position" ] || extra+=(--wsrep-start-position="$position")
  fi
  local gport ist sst
  gport=$(node_var GALERA "$n") ist=$(node_var IST "$n") sst=$(node_var SST "$n")
  mariadbd --no-defaults "${server_user[@]}" --datadir="$nd/data" --socket="$nd/mysqld.sock" \
    --port="$(node_var PORT "$n")" --bind-address=127.0.0.1 --pid-file="$nd/mysqld.pid" \
    --log-error="$nd/error.log" --skip-name-resolve --character-set-server=utf8mb4 \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=64M \
    --innodb-flush-log-at-trx-commit=2 --max-connections=1000 --max-allowed-packet=256M \
    --sql-mode=NO_ENGINE_SUBSTITUTION --default-storage-engine=InnoDB --binlog-format=ROW \
    --innodb-autoinc-lock-mode=2 --enforce-storage-engine=InnoDB \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name=tarko \
    --wsrep-cluster-address="$(gcomm_address)" --wsrep-node-name="node$n" \
    --wsrep-node-address="127.0.0.1:$gport" --wsrep-sst-method=rsync \
    --wsrep-sst-receive-address="127.0.0.1:$sst" --wsrep-slave-threads=4 \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gport;ist.recv_addr=127.0.0.1:$ist;gcache.size=256M" \
    "${extra[@]}" >"$nd/stdout.log" 2>&1 &
  echo $! >"$nd/server.pid"
  local i state=""
  for i in $(seq 1 600); do
    state=$(node_sql "$n" -N -B -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null |
      cut -f2 || true)
    [ "$state" = Synced ] && return 0
    kill -0 "$(cat "$nd/server.pid")" 2>/dev/null || break
    sleep 0.2
  done
  tail -30 "$nd/error.log" >&2 || true
  die "node $n did not reach Synced (state '$state'); see $nd/error.log"
}

stop_pid_file() {
  local f=$1 signal=${2:-TERM} pid
  [ -f "$f" ] || return 0
  pid=$(cat "$f")
  if kill -0 "$pid" 2>/dev/null; then
    kill -"$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$f"
}

write_gateway_config() {
  local n=$1 key=$2
  (
    umask 077
    cat >"$dir/datacenter-$n.ini" <<INI
[mysql]
host = 127.0.0.1
port = $(node_var PORT "$n")
admin_user = $admin_user
admin_password = $admin_password
[security]
secure_key = $key
shared_nonces = 1
[listen]
address = 127.0.0.1
cds_port = $(node_var CDS "$n")
datasnap_port = $(node_var DATASNAP "$n")
INI
  )
}

start_gateway() {
  local n=$1 bin
  local log="$dir/gateway-$n.log"
  bin=${DATACENTER_BIN:-$(datacenter_bin)}  # a restart runs the program the cluster started with
  "$bin" --config "$dir/datacenter-$n.ini" serve >>"$log" 2>&1 &
  echo $! >"$dir/gateway-$n.pid"
  local i
  for i in $(seq 1 300); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1)" \
      "$(node_var CDS "$n")" 2>/dev/null; then
      return 0
    fi
    kill -0 "$(cat "$dir/gateway-$n.pid")" 2>/dev/null || break
    sleep 0.1
  done
  tail -20 "$log" >&2 || true
  die "gateway $n did not start; see $log"
}

write_haproxy_config() {
  local i cds="" ds=""
  for i in $(seq 1 "$GATEWAYS"); do
    cds+="    server gw$i 127.0.0.1:$(node_var CDS "$i") check"$'\n'
    ds+="    server gw$i 127.0.0.1:$(node_var DATASNAP "$i") check"$'\n'
  done
  # TCP mode: the gateways' TLS (when configured) passes through untouched, and a kept-alive
  # agent connection stays with one gateway. The check asks each gateway's GET /health, which
  # answers 200 only while the gateway's database node serves (synced, in the majority): a live
  # gateway over a dead or rejoining node is taken out, and the agents' connections to it are
  # cut so they reconnect to another gateway at once.
  cat >"$dir/haproxy.cfg" <<CFG
global
    maxconn 4096
defaults
    mode tcp
    timeout connect 2s
    timeout client 120s
    timeout server 120s
    timeout check 2s
    retries 3
    option redispatch
    option httpchk
    http-check send meth GET uri /health ver HTTP/1.1 hdr Host localhost
    http-check expect status 200
    default-server inter 1s fall 2 rise 2 on-marked-down shutdown-sessions
frontend cds
    bind 127.0.0.1:$LB_CDS
    default_backend cds_gateways
backend cds_gateways
    balance roundrobin
$cds
frontend datasnap
    bind 127.0.0.1:$LB_DATASNAP
    default_backend datasnap_gateways
backend datasnap_gateways
    balance roundrobin
$ds
CFG
}

start_haproxy() {
  command -v haproxy >/dev/null || die "haproxy is not installed (scripts/install-deps.sh)"
  haproxy -c -q -f "$dir/haproxy.cfg" || die "haproxy refused $dir/haproxy.cfg"
  haproxy -db -f "$dir/haproxy.cfg" >"$dir/haproxy.log" 2>&1 &
  echo $! >"$dir/haproxy.pid"
  local i
  for i in $(seq 1 100); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1)" \
      "$LB_CDS" 2>/dev/null && return 0
    sleep 0.1
  done
  die "haproxy did not listen; see $dir/haproxy.log"
}

# A start that fails part way stops what it started.
starting=0
on_exit() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ "$starting" = 1 ]; then
    echo "cluster start failed; stopping what started (logs kept in $dir)" >&2
    stop_all keep || true
  fi
  return "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start() {
  local given=$1
  NODES=${TARKO_CLUSTER_NODES:-3} GATEWAYS=${TARKO_CLUSTER_GATEWAYS:-2}
  [ "$GATEWAYS" -le "$NODES" ] || die "no more gateways than nodes"
  mkdir -p "$given"
  dir=$(cd "$given" && pwd)
  [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
  touch "$dir/$marker"
  starting=1
  mapfile -t ports < <(free_ports $((NODES * 6 + 2)))
  {
    echo "NODES=$NODES"
    echo "GATEWAYS=$GATEWAYS"
    local i p=0
    for i in $(seq 1 "$NODES"); do
      for v in PORT GALERA IST SST CDS DATASNAP; do
        echo "NODE${i}_$v=${ports[$p]}"
        p=$((p + 1))
      done
    done
    echo "DATACENTER_BIN=$(datacenter_bin)"
    echo "LB_CDS=${ports[$p]}"
    echo "LB_DATASNAP=${ports[$((p + 1))]}"
  } >"$dir/cluster.env"
  # shellcheck disable=SC1091
  source "$dir/cluster.env"
  for i in $(seq 1 "$NODES"); do
    mkdir -p "$dir/node$i"
    [ ${#server_user[@]} -eq 0 ] || chown mysql: "$dir/node$i"
    mariadb-install-db --no-defaults "${server_user[@]}" --datadir="$dir/node$i/data" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/node$i/install.log" 2>&1
  done
  start_node 1 new
  node_sql 1 <<SQL
CREATE USER '$admin_user'@'127.0.0.1' IDENTIFIED BY '$admin_password';
GRANT ALL PRIVILEGES ON *.* TO '$admin_user'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER '$admin_user'@'localhost' IDENTIFIED BY '$admin_password';
GRANT ALL PRIVILEGES ON *.* TO '$admin_user'@'localhost' WITH GRANT OPTION;
SQL
  for i in $(seq 2 "$NODES"); do start_node "$i"; done
  local key
  key=${TARKO_CLUSTER_SECURE_KEY:-$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')}
  for i in $(seq 1 "$GATEWAYS"); do write_gateway_config "$i" "$key"; done
  if [ "${TARKO_CLUSTER_INIT:-1}" != 0 ]; then
    "$(datacenter_bin)" --config "$dir/datacenter-1.ini" admin init >"$dir/admin-init.log" 2>&1 ||
      { cat "$dir/admin-init.log" >&2; die "admin init failed on the cluster"; }
  fi
  for i in $(seq 1 "$GATEWAYS"); do start_gateway "$i"; done
  write_haproxy_config
  start_haproxy
  starting=0
  echo "cluster: $NODES nodes (mysql ports$(for i in $(seq 1 "$NODES"); do printf ' %s' "$(node_var PORT "$i")"; done)), $GATEWAYS gateways, HAProxy on 127.0.0.1:$LB_CDS (remote functions) and 127.0.0.1:$LB_DATASNAP (server methods); settings in $dir/cluster.env"
}

stop_all() {
  local keep=${1:-}
  stop_pid_file "$dir/haproxy.pid"
  local i
  for i in $(seq 1 "${GATEWAYS:-0}"); do stop_pid_file "$dir/gateway-$i.pid"; done
  for i in $(seq "${NODES:-0}" -1 1); do stop_pid_file "$dir/node$i/server.pid"; done
  [ "$keep" = keep ] || rm -rf "$dir"
}

case "${1:-}" in
  start) [ $# -eq 2 ] || die "usage: $0 start DIR"; start "$2" ;;
  stop) [ $# -eq 2 ] || die "usage: $0 stop DIR"; load_env "$2"; stop_all ;;
  kill-node) load_env "$2"; stop_pid_file "$dir/node$3/server.pid" KILL ;;
  start-node) load_env "$2"; start_node "$3" ;;
  kill-gateway) load_env "$2"; stop_pid_file "$dir/gateway-$3.pid" KILL ;;
  start-gateway) load_env "$2"; start_gateway "$3" ;;
  sql) load_env "$2"; n=$3; shift 3
    mariadb --no-defaults -h127.0.0.1 -P"$(node_var PORT "$n")" -u"$admin_user" \
      -p"$admin_password" "$@" ;;
  *) die "usage: $0 start|stop DIR | kill-node|start-node|kill-gateway|start-gateway DIR N | sql DIR N [ARGS]" ;;
esac
