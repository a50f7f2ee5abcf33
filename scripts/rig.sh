# Sourced by the main job, the window screenshots and the macro benchmark: the steps they share.
# The caller sets $build and $work and keeps an array `servers` that its clean-up stops.

# The path of a built program, or an error naming it.
program() {
  local found
  found=$(find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -1)
  [ -n "$found" ] || { echo "$1 is not built in $build" >&2; exit 1; }
  echo "$found"
}

# Starts a throwaway MariaDB server NAME in $work, recorded for the caller's clean-up; its
# settings ($PORT, $DIR, $SOCKET) stay set.
start_server() {
  local out
  out=$("$root/scripts/mariadb.sh" start "$1" "$work")
  eval "$out"
  servers+=("$DIR")
}

# Starts the gateway program $1 on $work/datacenter.ini; sets gateway_pid (for the caller's
# clean-up) and, once it listens, cds_port. Fails when the gateway ends or never reports its port.
start_gateway() {
  "$1" --config "$work/datacenter.ini" serve >"$work/gateway.log" 2>&1 &
  gateway_pid=$!
  cds_port=""
  local _
  for _ in $(seq 1 200); do
    cds_port=$(sed -n 's/.*remote functions port \([0-9]*\),.*/\1/p' "$work/gateway.log" | head -1)
    [ -n "$cds_port" ] && return 0
    kill -0 "$gateway_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/gateway.log" >&2
  echo "the gateway did not report its port" >&2
  exit 1
}
