#!/usr/bin/env bash
# The dashboard in a browser, on the main job's data: run by scripts/demo.sh (TARKO_DEMO_THEN)
# while its datacenter is up. Enrols a second unit that went silent two days ago, lets one of the
# demo unit's tables age past the stale threshold, adds an operator, starts a gateway with the
# dashboard listener on the same datacenter and has headless Chromium sign in and check the fleet
# and the unit's pages (scripts/dashboard/browser_check.py). Screenshots go to
# $TARKO_DASHBOARD_SHOTS (default: the demo's work folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$TARKO_DEMO_WORK
hcode=$TARKO_DEMO_HCODE
datacenter_bin=$TARKO_DEMO_DATACENTER_BIN
shots=${TARKO_DASHBOARD_SHOTS:-$work}
silent=09998
stale_table=lab_head
operator=viewer
password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
mkdir -p "$shots"

dc_sql() { mariadb --no-defaults -h127.0.0.1 -P"$TARKO_DEMO_DC_PORT" -utarko -ptarko "$@"; }
admin() { "$datacenter_bin" --config "$work/datacenter.ini" admin "$@"; }

echo "== The dashboard in headless Chromium"
admin add-unit "$silent" >/dev/null  # its secret is not needed: it never calls again
# What a unit leaves behind when it stops calling: its last heartbeat and cycle, two days old.
dc_sql -e "INSERT INTO tarko_office.tarko_datacenter_online_etl (tarko_datacenter_online_etl_id,
    hospcode, gateway_ip_address, gateway_port, etl_ip_address, etl_version, last_alive_datetime,
    running_thread_count, current_table_list)
  VALUES (tarko_office.get_serialnumber('tarko_datacenter_online_etl_id'), '$silent',
    '127.0.0.1', 0, '198.51.100.23', '2.0.7', NOW() - INTERVAL 2 DAY, 0, '');
  INSERT INTO datacenter.online_etl (hospcode, computer_name, etl_begin_time, etl_end_time,
    etl_version, last_update)
  VALUES ('$silent', 'WARD-PC', NOW() - INTERVAL 2 DAY - INTERVAL 20 MINUTE,
    NOW() - INTERVAL 2 DAY, 'ETL-2010-03-23', NOW() - INTERVAL 2 DAY);
  UPDATE datacenter.dw_hospcode_allow SET hospname = 'Ban Rai health station',
    complete_percent = 92.5 WHERE hospcode = '$silent';
  UPDATE datacenter.dw_hospcode_allow SET hospname = 'Sample hospital' WHERE hospcode = '$hcode'"
# Three days pass for one table: its last proof is now older than the 48-hour threshold.
dc_sql -e "UPDATE \`dw_$hcode\`.etl_table_status
  SET proven_identical_at = proven_identical_at - INTERVAL 3 DAY WHERE table_name = '$stale_table'"
printf '%s\n' "$password" | admin add-operator "$operator" >/dev/null

cp "$work/datacenter.ini" "$work/dashboard.ini"
printf '[dashboard]\nport = 0\n' >>"$work/dashboard.ini"
"$datacenter_bin" --config "$work/dashboard.ini" serve >"$work/dashboard.log" 2>&1 &
dashboard_pid=$!
trap 'kill "$dashboard_pid" 2>/dev/null || true; wait "$dashboard_pid" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^Dashboard on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/dashboard.log" | head -1)
  [ -n "$port" ] && break
  kill -0 "$dashboard_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/dashboard.log" >&2; echo "the dashboard did not start" >&2; exit 1; }
echo "   dashboard on http://127.0.0.1:$port"

printf '%s\n' "$password" | /usr/bin/python3 "$root/scripts/dashboard/browser_check.py" \
  "http://127.0.0.1:$port" "$operator" "$hcode" "$silent" "$stale_table" "$shots"
echo "   screenshots: $shots/dashboard-fleet.png, $shots/dashboard-unit.png"

# The metrics the same listener gives a scraper on loopback.
metrics=$(curl -fsS "http://127.0.0.1:$port/metrics")
for line in "tarko_units_enrolled 2" "tarko_units_seen 2" "tarko_units_silent 1" \
  "tarko_stale_tables 1"; do
  grep -qx "$line" <<<"$metrics" || { echo "FAIL /metrics lacks: $line" >&2; exit 1; }
done
echo "   /metrics: units enrolled 2, seen 2, silent 1; stale tables 1"
admin status | sed 's/^/   /'
admin status "$hcode" | sed 's/^/   /'
