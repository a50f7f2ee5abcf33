#!/usr/bin/env bash
# Throwaway MariaDB servers on loopback for tests and the demo.
#
#   scripts/mariadb.sh start NAME [BASEDIR]  start a server, print its settings as shell assignments
#   scripts/mariadb.sh stop BASEDIR/NAME     stop it (by the PID it recorded) and delete its data
#
# Each server has its own data directory, socket and a free port chosen at start, so several run
# side by side. The account tarko/tarko (all privileges, grant option) is created for 127.0.0.1.
# TARKO_MARIADB_BUFFER_POOL sets the InnoDB buffer pool (default 128M); benchmarks of tables larger
# than that give it room, as a production server sized for its data would.
set -euo pipefail

# A server this call started and has not handed over yet: stopped if anything after its start
# fails, so a failed start never leaves a server behind.
starting_dir=""
on_exit() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -n "$starting_dir" ]; then
    echo "mariadb start failed; stopped its server (logs kept in $starting_dir)" >&2
    kill_server "$starting_dir" || true
  fi
  return "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

start() {
  local name=$1 base=${2:-${TMPDIR:-/tmp}}
  local dir
  mkdir -p "$base"
  dir=$(mktemp -d "$base/tarko-mariadb-$name.XXXXXX")
  # Each server keeps its temporary tables in a folder of its own, apart from every other
  # server and program on the machine.
  mkdir -p "$dir/tmp"
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  local port tries=0
  while :; do
    port=$(free_port)
    mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$dir/mysqld.sock" \
      --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
      --log-error="$dir/error.log" --tmpdir="$dir/tmp" --skip-name-resolve --character-set-server=utf8mb4 \
      --innodb-buffer-pool-size="${TARKO_MARIADB_BUFFER_POOL:-128M}" --innodb-log-file-size=64M --innodb-flush-log-at-trx-commit=2 \
      --max-connections=500 --max-allowed-packet=256M --sql-mode=NO_ENGINE_SUBSTITUTION \
      >/dev/null 2>&1 &
    echo $! >"$dir/server.pid"
    starting_dir=$dir
    local i
    for i in $(seq 1 100); do
      if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
        break
      fi
      kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
      sleep 0.2
    done
    if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then break; fi
    tries=$((tries + 1))
    kill_server "$dir"
    if [ $tries -ge 3 ]; then
      echo "mariadb $name failed to start; see $dir/error.log" >&2
      tail -20 "$dir/error.log" >&2 || true
      exit 1
    fi
  done
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<'SQL'
CREATE USER 'tarko'@'127.0.0.1' IDENTIFIED BY 'tarko';
GRANT ALL PRIVILEGES ON *.* TO 'tarko'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER 'tarko'@'localhost' IDENTIFIED BY 'tarko';
GRANT ALL PRIVILEGES ON *.* TO 'tarko'@'localhost' WITH GRANT OPTION;
SQL
  echo "$port" >"$dir/port"
  starting_dir=""
  echo "DIR=$dir PORT=$port SOCKET=$dir/mysqld.sock"
}

# Ends the server recorded in DIR (by its PID) and waits until it is gone.
kill_server() {
  local dir=$1 pid
  [ -f "$dir/server.pid" ] || return 0
  pid=$(cat "$dir/server.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fi
  fi
  return 0
}

stop() {
  local dir=$1
  [ -f "$dir/server.pid" ] || { echo "no server in $dir" >&2; return 0; }
  kill_server "$dir"
  case "$dir" in */tarko-mariadb-*) rm -rf "$dir" ;; esac
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start NAME [BASEDIR] | stop DIR" >&2; exit 2 ;;
esac
