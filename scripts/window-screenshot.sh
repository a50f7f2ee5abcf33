#!/usr/bin/env bash
# Screenshots of tarko-agent's window in a real X server (Xvfb with the icewm desktop, whose task
# bar has a system tray), one per mode. The agent runs against throwaway MariaDB servers on
# loopback (the sample hospital database and the datacenter with the unit and two tables
# enrolled) and the real gateway, so its first cycle runs while the pictures are taken:
#
#   OUT/agent-tray-menu.png    tray mode: the window hidden at start, the tray menu open
#   OUT/agent-tray-shown.png   tray mode after "Show": no "Exit" button
#   OUT/agent-window.png       window mode (START_FULLSCREEN=Y): the window with "Exit"; the
#                              script then clicks "Exit" and prints the agent's exit code
#   OUT/agent-no-tray.png      a desktop without a tray: window mode and the line that says so
#   OUT/agent-second-start.png window mode without MULTIPLE_AGENT=Y after a second start of the
#                              same executable: the running window's line that says so; the
#                              script prints the second start's exit code (9) and its words
#
# Usage: scripts/window-screenshot.sh [OUT]   (OUT defaults to build/screenshots)
# Settings (environment): TARKO_BUILD_DIR (default build/), TARKO_SKIP_BUILD=1 (use the programs
# already built). Every process started here is ended by its PID.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
out=$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)

if [ "${TARKO_SKIP_BUILD:-}" != 1 ]; then
  "$root/scripts/build.sh" tarko-agent tarko-datacenter tarko-config >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarko-screens.XXXXXX")
pids=()
servers=()
gateway_pid=""
cleanup() {
  local rc=$? i d
  if [ $rc -ne 0 ]; then
    for f in agent.out icewm.log xvfb.log; do
      [ -f "$work/$f" ] && { echo "--- $f" >&2; tail -20 "$work/$f" >&2; }
    done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  if [ -n "$gateway_pid" ]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  for d in "${servers[@]}"; do "$root/scripts/mariadb.sh" stop "$d" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to about 20 s for a command to succeed.
wait_for() {
  local i
  for i in $(seq 1 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

source "$root/scripts/rig.sh"
agent=$(program tarko-agent)
datacenter_bin=$(program tarko-datacenter)
config_bin=$(program tarko-config)
hcode=10669

echo "== Two MariaDB servers: the sample hospital database and the datacenter"
start_server hospital
local_port=$PORT
start_server datacenter
dc_port=$PORT
local_sql() { mariadb --no-defaults -h127.0.0.1 -P"$local_port" -utarko -ptarko "$@"; }
local_sql -e "CREATE DATABASE wdx DEFAULT CHARACTER SET tis620"
local_sql --default-character-set=utf8mb4 wdx <"$root/scripts/demo/hospital.sql"

echo "== The datacenter: unit $hcode with two tables, and its gateway"
secure_key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
umask 077
cat >"$work/datacenter.ini" <<INI
[mysql]
host = 127.0.0.1
port = $dc_port
admin_user = tarko
admin_password = tarko
[security]
secure_key = $secure_key
[listen]
address = 127.0.0.1
cds_port = 0
datasnap_port = 0
INI
umask 022
admin() { "$datacenter_bin" --config "$work/datacenter.ini" admin "$@"; }
admin init >/dev/null
unit_secret=$(admin add-unit "$hcode" | sed -n 's/^Unit secret.*: \([0-9a-f]\{64\}\)$/\1/p')
[ -n "$unit_secret" ] || { echo "the unit was not enrolled" >&2; exit 1; }
order=0
for t in person:1:wdx_guid: ovst:2:wdx_guid:500; do
  IFS=: read -r name mode p1 p2 <<<"$t"
  order=$((order + 1))
  local_sql -N -B -r wdx -e "SHOW CREATE TABLE $name" | cut -f2- >"$work/$name.sql"
  args=(add-table "$name" --ddl "$work/$name.sql" --mode "$mode" --param1 "$p1" --order "$order")
  [ -n "$p2" ] && args+=(--param2 "$p2")
  admin "${args[@]}" >/dev/null
done
start_gateway "$datacenter_bin"
local_sql wdx -e "UPDATE opdconfig SET hospitalcode = '$hcode';
  UPDATE sys_var SET sys_value = '$cds_port' WHERE sys_name = 'PCU_DW_EMR_PORT'"

# The hospital program's configuration file, in the folder that stands for the Windows directory.
mkdir -p "$work/windows" "$work/documents" "$work/appdata"
encrypt() { printf '%s' "$1" | "$config_bin" encrypt-password; }
umask 077
cat >"$work/windows/WardexStation.INI" <<INI
[SECURITY]
DB_SERVER=127.0.0.1
DB_NAME=wdx
USERNAME=tarko
PASSWORD=$(encrypt tarko)
UNIT_SECRET=$(encrypt "$unit_secret")
DATACENTER_SECURE_KEY=$(encrypt "$secure_key")
INI
umask 022
export TARKO_WINDOWS_DIR=$work/windows TARKO_DOCUMENTS_DIR=$work/documents \
  TARKO_COMMON_APPDATA_DIR=$work/appdata XDG_RUNTIME_DIR=$work
agent_args=(MULTIPLE_AGENT=Y MYSQL_PORT="$local_port")

# grep reads all of the output (no -q): an early exit would fail the pipe under pipefail.
tray_ready() { xwininfo -root -tree | grep YXTrayProxy >/dev/null; }
display=""
start_display() {  # $1: "desktop" (icewm, whose task bar has a system tray) or "bare"
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  wait_for test -s "$work/display"
  display=":$(cat "$work/display")"
  export DISPLAY=$display
  wait_for xwininfo -root
  if [ "$1" = desktop ]; then
    local attempt
    for attempt in 1 2 3; do
      icewm >"$work/icewm.log" 2>&1 &
      pids+=($!)
      if wait_for tray_ready; then return 0; fi
      kill "${pids[-1]}" 2>/dev/null || true  # e.g. it could not open the display yet
      wait "${pids[-1]}" 2>/dev/null || true
      unset 'pids[-1]'
    done
    return 1
  fi
}
stop_display() {  # ends the agent, the desktop and Xvfb
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  pids=()
}

# Sessions the agent holds on the local server (the watchdog's and the engine's).
agent_sessions() {
  mariadb --no-defaults -h127.0.0.1 -P"$local_port" -utarko -ptarko -N -e \
    "select count(*) from information_schema.processlist where db = 'wdx' and id <> connection_id()"
}
sessions_held() { [ "$(agent_sessions)" -ge 1 ]; }
run_agent() {
  "$agent" "${agent_args[@]}" "$@" >"$work/agent.out" 2>&1 &
  pids+=($!)
  # The workers run once the agent holds its sessions; the engine's first lines follow at once.
  wait_for sessions_held || { shoot agent-failed.png; exit 1; }
  sleep 3  # let the first cycle write its lines and the window paint them
}
window_shown() { xdotool search --onlyvisible --name '^Tarko Datacenter Synchronize Agent$' | grep . >/dev/null; }
shoot() {
  import -display "$display" -window root "$out/$1"
  echo "   $out/$1"
}

echo "== Tray mode"
start_display desktop
run_agent
tray_icon=$(xwininfo -root -tree | grep -A2 YXTrayEmbedder | awk 'NR == 3 {print $1}')
[ -n "$tray_icon" ] || { echo "no tray icon" >&2; exit 1; }
xdotool mousemove --window "$tray_icon" 10 10 click 3
sleep 1
shoot agent-tray-menu.png
xdotool key Down Return  # "Show"
wait_for window_shown
sleep 1
shoot agent-tray-shown.png
stop_display

echo "== Window mode"
start_display desktop
run_agent START_FULLSCREEN=Y
agent_pid=${pids[-1]}
wait_for window_shown
shoot agent-window.png
# "Exit" ends the process at once with code 0, the engine's threads still running.
window=$(xdotool search --onlyvisible --name '^Tarko Datacenter Synchronize Agent$' | head -1)
xdotool mousemove --window "$window" 665 605 click 1
agent_ended() { ! kill -0 "$agent_pid" 2>/dev/null; }
if wait_for agent_ended; then
  code=0
  wait "$agent_pid" || code=$?
  echo "   \"Exit\" ended tarko-agent with exit code $code"
  unset 'pids[-1]'
else
  echo "   \"Exit\" did not end tarko-agent" >&2
fi
stop_display

echo "== A desktop without a tray"
start_display bare
run_agent
wait_for window_shown
shoot agent-no-tray.png
stop_display

echo "== A second start of the same executable"
start_display desktop
agent_args=(MYSQL_PORT="$local_port")  # one instance per executable
run_agent START_FULLSCREEN=Y
wait_for window_shown
code=0
"$agent" "${agent_args[@]}" START_FULLSCREEN=Y >"$work/second.out" 2>&1 || code=$?
echo "   the second start ended with exit code $code: $(cat "$work/second.out")"
sleep 1
shoot agent-second-start.png
stop_display
