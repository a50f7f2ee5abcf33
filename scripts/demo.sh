#!/usr/bin/env bash
# The agent's main job on an embedded default, from a fresh Debian machine:
#   installs what is missing, builds, starts two throwaway MariaDB servers on loopback (a sample
#   hospital database and the datacenter), initialises the datacenter and enrols the unit and its
#   tables with the admin commands, starts the gateway, writes the agent's configuration, runs one
#   `tarko-agentd --once` cycle and prints a summary per table; then changes some hospital rows,
#   runs a second cycle and shows what moved. The tables whose mode narrows are registered with
#   narrowing on (admin add-table --narrow); a third cycle makes the same kind of changes with
#   narrowing switched off (admin set-table --narrow 0) and shows the rows each way carried.
#   Every process it started is stopped on the way out.
#
# Settings (environment): TARKO_BUILD_DIR (default build/), TARKO_DEMO_SKIP_BUILD=1 (use the
# programs already built), TARKO_DEMO_KEEP=1 (keep the work folder with all logs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
hcode=09999

if [ "${TARKO_DEMO_SKIP_BUILD:-}" != 1 ]; then
  echo "== Installing what is missing and building"
  "$root/scripts/build.sh" tarko-datacenter tarko-config tarko-agentd >/dev/null
fi
source "$root/scripts/rig.sh"
datacenter_bin=$(program tarko-datacenter)
config_bin=$(program tarko-config)
agent_bin=$(program tarko-agentd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tarko-demo.XXXXXX")
servers=()
gateway_pid=""
cleanup() {
  local rc=$?
  if [ -n "$gateway_pid" ] && kill -0 "$gateway_pid" 2>/dev/null; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  for d in "${servers[@]}"; do "$root/scripts/mariadb.sh" stop "$d" >/dev/null 2>&1 || true; done
  if [ $rc -ne 0 ] || [ "${TARKO_DEMO_KEEP:-}" = 1 ]; then
    # the servers' data went with them; the logs stay
    echo "logs kept in $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== Starting two MariaDB servers on loopback"
start_server hospital
local_port=$PORT
start_server datacenter
dc_port=$PORT
db_user=tarko db_password=tarko
local_sql() { mariadb --no-defaults -h127.0.0.1 -P"$local_port" -u"$db_user" -p"$db_password" "$@"; }
dc_sql() { mariadb --no-defaults -h127.0.0.1 -P"$dc_port" -u"$db_user" -p"$db_password" "$@"; }

echo "== Loading the sample hospital database wdx"
local_sql -e "CREATE DATABASE wdx DEFAULT CHARACTER SET tis620"
local_sql --default-character-set=utf8mb4 wdx <"$root/scripts/demo/hospital.sql"

# name:mode:param1:param2:param3:narrow, in run order (narrow: the largest differing sub-range
# sent; the whole-table mode 1 does not narrow)
narrow_rows=4
tables=(
  person:1:wdx_guid:::0
  lab_head:1:wdx_guid:::0
  ovst:2:wdx_guid:500::$narrow_rows
  ptcardno:2:wdx_guid:300::$narrow_rows
  ipt:3:wdx_guid:regdate:hospcode:$narrow_rows
  patient:4:wdx_guid:hospcode:5:$narrow_rows
)

echo "== Initialising the datacenter and enrolling unit $hcode"
secure_key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
umask 077
cat >"$work/datacenter.ini" <<INI
[mysql]
host = 127.0.0.1
port = $dc_port
admin_user = $db_user
admin_password = $db_password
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
enrolled=$(admin add-unit "$hcode")
unit_secret=$(printf '%s\n' "$enrolled" | sed -n 's/^Unit secret.*: \([0-9a-f]\{64\}\)$/\1/p')
[ -n "$unit_secret" ] || { echo "no unit secret in: $enrolled" >&2; exit 1; }
order=0
for t in "${tables[@]}"; do
  IFS=: read -r name mode p1 p2 p3 narrow <<<"$t"
  order=$((order + 1))
  # The warehouse copy starts as the hospital table's own definition.
  local_sql -N -B -r wdx -e "SHOW CREATE TABLE $name" | cut -f2- >"$work/$name.sql"
  args=(add-table "$name" --ddl "$work/$name.sql" --mode "$mode" --param1 "$p1" --order "$order")
  [ -n "$p2" ] && args+=(--param2 "$p2")
  [ -n "$p3" ] && args+=(--param3 "$p3")
  [ "$narrow" != 0 ] && args+=(--narrow "$narrow")
  admin "${args[@]}" >/dev/null
  note=""
  [ "$narrow" = 0 ] || note=", narrowing to $narrow rows"
  echo "   $name: mode $mode${p2:+, param2 $p2}${p3:+, param3 $p3}$note"
done

echo "== Starting the gateway"
start_gateway "$datacenter_bin"
echo "   remote functions on 127.0.0.1:$cds_port"

echo "== Writing the agent's configuration"
local_sql wdx -e "UPDATE opdconfig SET hospitalcode = '$hcode';
  UPDATE sys_var SET sys_value = '127.0.0.1' WHERE sys_name = 'PCU_DW_EMR_URL';
  UPDATE sys_var SET sys_value = '$cds_port' WHERE sys_name = 'PCU_DW_EMR_PORT'"
encrypt() { printf '%s' "$1" | "$config_bin" encrypt-password; }
mkdir -p "$work/etc" "$work/documents" "$work/appdata"
umask 077
cat >"$work/etc/WardexStation.INI" <<INI
[SECURITY]
DB_SERVER=127.0.0.1
DB_NAME=wdx
USERNAME=$db_user
PASSWORD=$(encrypt "$db_password")
UNIT_SECRET=$(encrypt "$unit_secret")
DATACENTER_SECURE_KEY=$(encrypt "$secure_key")
INI
umask 022
export TARKO_WINDOWS_DIR=$work/etc TARKO_DOCUMENTS_DIR=$work/documents \
  TARKO_COMMON_APPDATA_DIR=$work/appdata
echo "   $work/etc/WardexStation.INI (passwords enciphered)"

# Rows written to the warehouse are counted by the datacenter server itself.
dc_sql -e "SET GLOBAL userstat = 1"

# The columns both sides are compared on: every hospital column except those the signatures
# leave out (text, blob and double types, and GUID columns, which the agent itself fills in).
compare_columns() {
  local_sql -N -B -e "SELECT GROUP_CONCAT(CONCAT('QUOTE(\`', column_name, '\`)')
      ORDER BY ordinal_position SEPARATOR ',') FROM information_schema.columns
    WHERE table_schema = 'wdx' AND table_name = '$1' AND column_type NOT LIKE '%text%'
      AND column_type NOT LIKE '%blob%' AND column_type NOT LIKE '%double%'
      AND column_name NOT LIKE BINARY '%guid%'"
}
dump() {  # dump SQL-FUNCTION DATABASE TABLE: one line per row, sorted bytewise
  "$1" -N -B -r --default-character-set=binary "$2" \
    -e "SELECT CONCAT_WS(',', $(compare_columns "$3")) FROM \`$3\`" | LC_ALL=C sort
}

run_cycle() {
  local label=$1 started ended rc=0
  dc_sql -e "FLUSH TABLE_STATISTICS"
  started=$(date +%s%N)
  "$agent_bin" --once "MYSQL_PORT=$local_port" MULTIPLE_AGENT=Y >"$work/agent-$label.log" 2>&1 || rc=$?
  ended=$(date +%s%N)
  echo "   tarko-agentd --once: exit $rc after $(((ended - started) / 1000000)) ms (log: agent-$label.log)"
  if [ $rc -ne 0 ]; then
    tail -20 "$work/agent-$label.log" >&2
    exit 1
  fi
}

# Rows the modes carried to their transfer step in a cycle (both sides read, compared row by
# row): the split ranges' record counts, the days', buckets' and narrowed sub-ranges' records.
carried() {  # LOG TABLE
  awk -v t="$2" '
    index($0, " " t ":Row ID Range : ") { n += $NF }
    index($0, ":" t " Date ") && / All records = / { n += $NF }
    index($0, " " t ":" t "hn mod ") && / All records = / { n += $NF }
    index($0, " " t ":" t " narrowed All records = ") { n += $NF }
    END { print n + 0 }' "$1"
}

summary() {  # LABEL
  local all_same=1 log=$work/agent-$1.log
  printf '   %-10s %6s %6s %-9s %8s %8s %6s\n' table local dw identical "written" carried seconds
  for t in "${tables[@]}"; do
    local name=${t%%:*} l r same written secs
    l=$(local_sql -N -B wdx -e "SELECT COUNT(*) FROM $name")
    r=$(dc_sql -N -B "dw_$hcode" -e "SELECT COUNT(*) FROM $name")
    if cmp -s <(dump local_sql wdx "$name") <(dump dc_sql "dw_$hcode" "$name"); then
      same=yes
    else
      same=NO
      all_same=0
    fi
    written=$(dc_sql -N -B -e "SELECT IFNULL(SUM(rows_changed), 0) FROM
      information_schema.table_statistics WHERE table_schema = 'dw_$hcode'
      AND table_name = '$name'")
    secs=$(dc_sql -N -B -e "SELECT IFNULL(MAX(TIMESTAMPDIFF(SECOND, start_send_datetime,
      end_send_datetime)), '-') FROM datacenter.etl_table_send_log WHERE hospcode = '$hcode'
      AND table_name = '$name' AND etl_table_send_log_id = (SELECT MAX(etl_table_send_log_id)
      FROM datacenter.etl_table_send_log WHERE hospcode = '$hcode' AND table_name = '$name')")
    carried_rows=$(carried "$log" "$name")
    [ "${t##*:}" = 0 ] && carried_rows=-  # the whole-table mode reads everything
    printf '   %-10s %6s %6s %-9s %8s %8s %6s\n' "$name" "$l" "$r" "$same" "$written" \
      "$carried_rows" "$secs"
  done
  if [ $all_same = 1 ]; then
    echo "   every table equals its warehouse copy"
  else
    echo "   SOME TABLES DIFFER (see above)"
    differed=1
  fi
}
differed=0

echo "== Cycle 1: the warehouse starts empty"
run_cycle 1
summary 1

echo "== Changing hospital rows"
local_sql --default-character-set=utf8mb4 wdx <<'SQL'
UPDATE ovst SET income = income + 100, pttype = '89' WHERE vn IN ('690100000010', '690100002500');
INSERT INTO ovst (vn, hn, vstdate, vsttime, doctor, spclty, pttype, income)
  VALUES ('690100004001', '000000007', '2026-10-28', '09:15:00', '0003', '01', '10', 250.00);
DELETE FROM ovst WHERE vn = '690100000777';
UPDATE patient SET fname = 'สมปอง', informname = NULL WHERE hn = '000000042';
INSERT INTO patient (hn, cid, pname, fname, lname, sex, birthday)
  VALUES ('000002001', '3100000000001', 'นาง', 'ดวงใจ', 'ศรีสุข', '2', NULL);
DELETE FROM patient WHERE hn = '000001999';
UPDATE ipt SET dchdate = '2026-09-01', ward = '03' WHERE an = '000690010';
INSERT INTO ipt (an, hn, vn, regdate, ward, adjrw) VALUES ('000690701', '000000005', NULL, NULL, '01', 1.2);
DELETE FROM ipt WHERE an = '000690020';
UPDATE person SET lname = 'มั่งมี' WHERE person_id = 7;
DELETE FROM person WHERE person_id = 8;
UPDATE ptcardno SET hospmain = NULL, expire_date = '2030-12-31' WHERE hn = '000000011';
DELETE FROM lab_head WHERE lab_order_number IN (30, 2700);
UPDATE lab_head SET report_value = NULL, confirm = 'Y' WHERE lab_order_number = 1500;
SQL
echo "   ovst 2 updated, 1 inserted, 1 deleted; patient 1/1/1; ipt 1/1/1 (a NULL day);"
echo "   person 1 updated, 1 deleted; ptcardno 1 updated; lab_head 1 updated, 2 deleted"

echo "== Cycle 2: only what changed moves (narrowing on)"
run_cycle 2
summary 2

echo "== Narrowing off, and the same kind of changes to other rows"
for t in "${tables[@]}"; do
  [ "${t##*:}" = 0 ] || admin set-table "${t%%:*}" --narrow 0 >/dev/null
done
local_sql --default-character-set=utf8mb4 wdx <<'SQL'
UPDATE ovst SET income = income + 100, pttype = '89' WHERE vn IN ('690100000020', '690100002600');
INSERT INTO ovst (vn, hn, vstdate, vsttime, doctor, spclty, pttype, income)
  VALUES ('690100004002', '000000008', '2026-10-28', '09:20:00', '0003', '01', '10', 150.00);
DELETE FROM ovst WHERE vn = '690100000778';
UPDATE patient SET fname = 'สมศรี', informname = NULL WHERE hn = '000000043';
INSERT INTO patient (hn, cid, pname, fname, lname, sex, birthday)
  VALUES ('000002002', '3100000000002', 'นาย', 'ประเสริฐ', 'ศรีสุข', '1', NULL);
DELETE FROM patient WHERE hn = '000001998';
UPDATE ipt SET dchdate = '2026-09-02', ward = '03' WHERE an = '000690011';
INSERT INTO ipt (an, hn, vn, regdate, ward, adjrw) VALUES ('000690702', '000000006', NULL, NULL, '01', 1.1);
DELETE FROM ipt WHERE an = '000690021';
UPDATE ptcardno SET hospmain = NULL, expire_date = '2030-12-31' WHERE hn = '000000012';
SQL
echo "   ovst 2 updated, 1 inserted, 1 deleted; patient 1/1/1; ipt 1/1/1; ptcardno 1 updated"

echo "== Cycle 3: the same without narrowing (compare 'carried' with cycle 2)"
run_cycle 3
summary 3
[ $differed = 0 ] || exit 1

# A caller may look at the running datacenter before everything stops (the dashboard's browser
# check does: scripts/dashboard/demo_dashboard_check.sh).
if [ -n "${TARKO_DEMO_THEN:-}" ]; then
  TARKO_DEMO_WORK=$work TARKO_DEMO_DC_PORT=$dc_port TARKO_DEMO_HCODE=$hcode \
    TARKO_DEMO_DATACENTER_BIN=$datacenter_bin "$TARKO_DEMO_THEN"
fi
