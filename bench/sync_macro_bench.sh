#!/usr/bin/env bash
# Macro benchmark of one table in mode 2 (integer key): a generated visit table of BENCH_ROWS
# rows (default 1,000,000) on two throwaway MariaDB servers, synchronized by `tarko-agentd
# --once` through the real gateway, and the same data and changes synchronized by pt-table-sync
# as the reference. Not a test: it takes minutes and needs percona-toolkit (installed here with
# apt-get when missing; never in CI).
#
# Cases, each from the same identical starting point:
#   unchanged  nothing changed
#   spread     700 updates, 150 inserts, 150 deletes spread over the whole key span
#   newest     the same numbers confined to the newest rows
# For each: end-to-end time, statements run on each server (Questions and Com_* deltas), rows
# written to the warehouse table (the server's own table statistics), bytes on the wire (agent:
# HTTP to the gateway through a counting proxy, plus its local server's traffic; pt-table-sync:
# both servers' traffic), and whether both sides are identical afterwards (sorted dumps compared,
# independently of either tool). Also the time of one four-MD5 signature query of the whole table.
#
# Tools: "agent" (the table registered without narrowing), "agent-narrow" (admin set-table
# --narrow BENCH_NARROW) and "pt-table-sync". The cases of BENCH_SLOW_CASES run once more with
# the narrowing agent through a proxy that limits the link to BENCH_SLOW_BITS bits per second
# each way (tool "agent-narrow-slow"). With BENCH_BASE_AGENT set to another build's tarko-agentd,
# tool "base-narrow" runs that build the same way as "agent-narrow", to compare two builds in one
# run on the same servers. "Changed-row bytes" is the text of the rows that differ
# between the starting point and the changed table (updated and inserted rows as they are now,
# deleted rows as they were: concat_ws(',', quote(column), ...) over all columns), the yardstick
# for the agent's HTTP bytes.
#
# Settings: BENCH_ROWS, BENCH_CASES (default "unchanged spread newest"), BENCH_TOOLS (default
# "agent-narrow agent pt-table-sync"), BENCH_NARROW (default 2), BENCH_SLOW_CASES (default
# "spread"; empty for none), BENCH_SLOW_BITS (default 10000000), BENCH_AGENT_LIMIT (seconds per
# agent run, default 3600), TARKO_BUILD_DIR, TARKO_BENCH_SKIP_BUILD=1, BENCH_RESULTS (file for
# the result table, default bench-results.md in the work folder), BENCH_QUIESCE (default 1: before
# the signature query and before each timed run, wait until both servers have written their dirty
# pages, so no run pays for the flushing of the reset before it; 0: start at once).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
rows=${BENCH_ROWS:-1000000}
cases=${BENCH_CASES:-unchanged spread newest}
agent_limit=${BENCH_AGENT_LIMIT:-3600}
tools=${BENCH_TOOLS:-agent-narrow agent pt-table-sync}
narrow=${BENCH_NARROW:-2}
slow_cases=${BENCH_SLOW_CASES-spread}
slow_bits=${BENCH_SLOW_BITS:-10000000}
hcode=B0001

if ! command -v pt-table-sync >/dev/null; then
  echo "== Installing percona-toolkit" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    percona-toolkit >/dev/null
fi
if [ "${TARKO_BENCH_SKIP_BUILD:-}" != 1 ]; then
  "$root/scripts/build.sh" tarko-datacenter tarko-config tarko-agentd >/dev/null
fi
source "$root/scripts/rig.sh"
datacenter_bin=$(program tarko-datacenter)
config_bin=$(program tarko-config)
agent_bin=$(program tarko-agentd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tarko-bench.XXXXXX")
results=${BENCH_RESULTS:-$work/bench-results.md}
servers=()
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  for d in "${servers[@]}"; do "$root/scripts/mariadb.sh" stop "$d" >/dev/null 2>&1 || true; done
  echo "work folder (logs, results): $work" >&2
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_server hospital
lport=$PORT
start_server datacenter
dport=$PORT
L() { mariadb --no-defaults -h127.0.0.1 -P"$lport" -utarko -ptarko "$@"; }
D() { mariadb --no-defaults -h127.0.0.1 -P"$dport" -utarko -ptarko "$@"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
quiesce_enabled=${BENCH_QUIESCE:-1}

echo "== Generating $rows visit rows"
L -e "CREATE DATABASE wdx DEFAULT CHARACTER SET tis620"
L wdx <<SQL
CREATE TABLE opdconfig (hospitalcode VARCHAR(10) NOT NULL PRIMARY KEY, announce VARCHAR(250))
  DEFAULT CHARSET=tis620;
CREATE TABLE sys_var (sys_name VARCHAR(100) NOT NULL PRIMARY KEY, sys_value VARCHAR(250))
  DEFAULT CHARSET=tis620;
CREATE TABLE hospcode (hospcode VARCHAR(10) NOT NULL PRIMARY KEY, hosptype VARCHAR(100),
  name VARCHAR(150)) DEFAULT CHARSET=tis620;
-- The run summary counts these hospital tables (and the warehouse copies of the first two).
CREATE TABLE patient (hn INT NOT NULL PRIMARY KEY);
CREATE TABLE ovst (vn VARCHAR(13) NOT NULL PRIMARY KEY);
CREATE TABLE ipt (an VARCHAR(9) NOT NULL PRIMARY KEY);
CREATE TABLE person (person_id INT NOT NULL PRIMARY KEY);
INSERT INTO opdconfig VALUES ('$hcode', NULL);
INSERT INTO hospcode VALUES ('$hcode', X'C3BE2E', 'bench');
CREATE TABLE visit (
  visit_id INT NOT NULL PRIMARY KEY,
  vn VARCHAR(13) NULL, hn INT NULL, vstdate DATE NULL, vsttime TIME NULL,
  doctor VARCHAR(7) NULL, pttype CHAR(2) NULL, income DECIMAL(12,2) NULL,
  note VARCHAR(60) NULL, wdx_guid VARCHAR(38) NULL
) DEFAULT CHARSET=tis620;
-- Even keys only: the spread inserts take odd ones inside the span.
INSERT INTO visit
SELECT seq * 2, CONCAT('6901', LPAD(seq, 8, '0')), 1 + (seq * 37) % 200000,
       DATE_ADD('2020-01-01', INTERVAL seq DIV 400 DAY), SEC_TO_TIME((seq * 131) % 86400),
       LPAD(seq % 40, 4, '0'), ELT(1 + seq % 3, '10', '89', 'A1'),
       IF(seq % 13 = 0, NULL, ROUND((seq * 7.31) % 5000, 2)),
       IF(seq % 3 = 0, NULL, CONCAT(X'E4A2E9', ' ', seq % 97)),
       CONCAT('{', INSERT(INSERT(INSERT(INSERT(UPPER(MD5(seq)), 21, 0, '-'), 17, 0, '-'),
              13, 0, '-'), 9, 0, '-'), '}')
FROM seq_1_to_$rows;
SQL

echo "== Datacenter, unit $hcode, table visit (mode 2), warehouse copy"
secure_key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
umask 077
printf '[mysql]\nhost=127.0.0.1\nport=%s\nadmin_user=tarko\nadmin_password=tarko\n[security]\nsecure_key=%s\n[listen]\naddress=127.0.0.1\ncds_port=0\ndatasnap_port=0\n' \
  "$dport" "$secure_key" >"$work/datacenter.ini"
umask 022
admin() { "$datacenter_bin" --config "$work/datacenter.ini" admin "$@"; }
admin init >/dev/null
unit_secret=$(admin add-unit "$hcode" | sed -n 's/^Unit secret.*: \([0-9a-f]\{64\}\)$/\1/p')
L -N -B -r wdx -e "SHOW CREATE TABLE visit" | cut -f2- >"$work/visit.sql"
admin add-table visit --ddl "$work/visit.sql" --mode 2 --param1 wdx_guid >/dev/null
# The warehouse starts as a copy: the benchmark measures keeping a table, not its first load.
mariadb-dump --no-defaults -h127.0.0.1 -P"$lport" -utarko -ptarko --no-create-info \
  --complete-insert --skip-triggers --default-character-set=binary wdx visit |
  D --default-character-set=binary "dw_$hcode"
D "dw_$hcode" -e "UPDATE visit SET hospcode = '$hcode';
  CREATE TABLE patient (hn INT NOT NULL PRIMARY KEY); CREATE TABLE ovst (vn VARCHAR(13) NOT NULL PRIMARY KEY)"

start_gateway "$datacenter_bin"
pids+=("$gateway_pid")
python3 "$root/bench/tcp_byte_counter.py" "$cds_port" "$work/wire.count" >"$work/proxy.port" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/proxy.port" ] && break; sleep 0.1; done
proxy_port=$(head -1 "$work/proxy.port")
python3 "$root/bench/tcp_byte_counter.py" "$cds_port" "$work/slow.count" "$slow_bits" \
  >"$work/slow.port" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/slow.port" ] && break; sleep 0.1; done
slow_port=$(head -1 "$work/slow.port")
L wdx -e "INSERT INTO sys_var VALUES ('PCU_DW_EMR_URL', '127.0.0.1'),
  ('PCU_DW_EMR_PORT', '$proxy_port'), ('PCU_DW_EMR_TARKO_XE', 'N')"

encrypt() { printf '%s' "$1" | "$config_bin" encrypt-password; }
mkdir -p "$work/etc" "$work/documents" "$work/appdata"
umask 077
printf '[SECURITY]\nDB_SERVER=127.0.0.1\nDB_NAME=wdx\nUSERNAME=tarko\nPASSWORD=%s\nUNIT_SECRET=%s\nDATACENTER_SECURE_KEY=%s\n' \
  "$(encrypt tarko)" "$(encrypt "$unit_secret")" "$(encrypt "$secure_key")" \
  >"$work/etc/WardexStation.INI"
umask 022
export TARKO_WINDOWS_DIR=$work/etc TARKO_DOCUMENTS_DIR=$work/documents \
  TARKO_COMMON_APPDATA_DIR=$work/appdata
D -e "SET GLOBAL userstat = 1"

use_link() {  # PORT: the gateway port the agent reads from sys_var
  L wdx -e "UPDATE sys_var SET sys_value = '$1' WHERE sys_name = 'PCU_DW_EMR_PORT'"
}
run_agent() {  # LOG [AGENT]
  local rc=0
  timeout "$agent_limit" "${2:-$agent_bin}" --once "TABLELIST=visit" "MYSQL_PORT=$lport" MULTIPLE_AGENT=Y \
    >"$1" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { echo "   agent exit $rc; see $1" >&2; tail -5 "$1" >&2; }
  return 0
}
run_pt() {  # LOG
  local rc=0
  pt-table-sync --execute --no-check-slave --no-check-triggers --charset=binary \
    --columns visit_id,vn,hn,vstdate,vsttime,doctor,pttype,income,note,wdx_guid \
    "h=127.0.0.1,P=$lport,u=tarko,p=tarko,D=wdx,t=visit" \
    "h=127.0.0.1,P=$dport,u=tarko,p=tarko,D=dw_$hcode,t=visit" >"$1" 2>&1 || rc=$?
  # 2 means it found and fixed differences
  if [ $rc -ne 0 ] && [ $rc -ne 2 ]; then
    echo "   pt-table-sync exit $rc; see $1" >&2
    tail -5 "$1" >&2
  fi
}

echo "== A first agent cycle, so whatever it adds to the tables is in the starting point"
run_agent "$work/agent-warmup.log"
L wdx -e "CREATE TABLE visit_base LIKE visit; INSERT INTO visit_base SELECT * FROM visit"
D "dw_$hcode" -e "CREATE TABLE visit_base LIKE visit; INSERT INTO visit_base SELECT * FROM visit"

reset() {
  L wdx -e "DROP TABLE visit; CREATE TABLE visit LIKE visit_base;
    INSERT INTO visit SELECT * FROM visit_base"
  D "dw_$hcode" -e "DROP TABLE visit; CREATE TABLE visit LIKE visit_base;
    INSERT INTO visit SELECT * FROM visit_base"
}

changes() {  # CASE
  local top=$((rows * 2)) step=$((rows / 700)) dstep=$((rows / 150))
  case $1 in
    unchanged) ;;
    spread)
      L wdx -e "UPDATE visit SET income = IFNULL(income, 0) + 1, note = 'changed'
          WHERE visit_id % $((step * 2)) = 0 ORDER BY visit_id LIMIT 700;
        DELETE FROM visit WHERE visit_id % $((dstep * 2)) = 2 ORDER BY visit_id LIMIT 150;
        INSERT INTO visit (visit_id, vn, hn, vstdate, income, note)
          SELECT seq * $((dstep * 2)) + 1, CONCAT('6902', LPAD(seq, 8, '0')), seq,
                 '2021-06-01', 10, 'inserted' FROM seq_1_to_150" ;;
    newest)
      L wdx -e "UPDATE visit SET income = IFNULL(income, 0) + 1, note = 'changed'
          WHERE visit_id > $((top - 1400));
        DELETE FROM visit WHERE visit_id > $((top - 1700)) AND visit_id <= $((top - 1400));
        INSERT INTO visit (visit_id, vn, hn, vstdate, income, note)
          SELECT $top + seq, CONCAT('6903', LPAD(seq, 8, '0')), seq, '2026-12-01', 10,
                 'inserted' FROM seq_1_to_150" ;;
  esac
}

status_sum() {  # SQL-FUNCTION NAMES...: the sum of those global status counters
  local f=$1
  shift
  local names
  names=$(printf "'%s'," "$@")
  $f -N -B -e "SELECT SUM(VARIABLE_VALUE) FROM information_schema.GLOBAL_STATUS
    WHERE VARIABLE_NAME IN (${names%,})"
}
snapshot() {  # -> "lq lsel lchg lbytes dq dsel dchg dbytes"
  echo "$(status_sum L QUESTIONS) $(status_sum L COM_SELECT)" \
    "$(status_sum L COM_INSERT COM_UPDATE COM_DELETE COM_REPLACE)" \
    "$(status_sum L BYTES_SENT BYTES_RECEIVED)" \
    "$(status_sum D QUESTIONS) $(status_sum D COM_SELECT)" \
    "$(status_sum D COM_INSERT COM_UPDATE COM_DELETE COM_REPLACE)" \
    "$(status_sum D BYTES_SENT BYTES_RECEIVED)"
}
dump_md5() {  # SQL-FUNCTION DATABASE
  $1 -N -B -r --default-character-set=binary "$2" -e "SELECT visit_id, QUOTE(vn), QUOTE(hn),
    QUOTE(vstdate), QUOTE(vsttime), QUOTE(doctor), QUOTE(pttype), QUOTE(income), QUOTE(note)
    FROM visit ORDER BY visit_id" | md5sum | cut -c1-32
}

# The text of the rows that differ between visit_base and visit (see the header).
row_text() {  # ALIAS
  echo "concat_ws(',', $1.visit_id, quote($1.vn), quote($1.hn), quote($1.vstdate),
    quote($1.vsttime), quote($1.doctor), quote($1.pttype), quote($1.income), quote($1.note),
    quote($1.wdx_guid))"
}
changed_bytes() {
  L -N -B wdx -e "SELECT IFNULL(SUM(LENGTH(t)), 0) FROM (
    SELECT $(row_text v) AS t FROM visit v LEFT JOIN visit_base b ON b.visit_id = v.visit_id
      WHERE b.visit_id IS NULL OR md5($(row_text v)) <> md5($(row_text b))
    UNION ALL
    SELECT $(row_text b) FROM visit_base b LEFT JOIN visit v ON v.visit_id = b.visit_id
      WHERE v.visit_id IS NULL) changed"
}

columns="visit_id,vn,hn,vstdate,vsttime,doctor,pttype,income,note"
signature="select  concat(sum(CONV(SUBSTRING(md5(concat_ws($columns)), 1,8),16,10)) ,  sum(CONV(SUBSTRING(md5(concat_ws($columns)), 9,8),16,10)),  sum(CONV(SUBSTRING(md5(concat_ws($columns)), 17,8),16,10)),  sum(CONV(SUBSTRING(md5(concat_ws($columns)), 25,8),16,10))) as sig  from visit  "
# Every reset rewrites the whole table on both servers. Their page cleaners write those pages out
# for seconds afterwards, on the same two cores a timed run needs; that work belongs to neither
# tool. Waits (at most 60 s per server) until each server holds fewer than 100 dirty pages.
dirty_pages() {  # SQL-FUNCTION
  $1 -N -B -e "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
    WHERE VARIABLE_NAME = 'INNODB_BUFFER_POOL_PAGES_DIRTY'"
}
quiesce() {
  [ "$quiesce_enabled" = 1 ] || return 0
  local f pct start n waited=""
  for f in L D; do
    start=$(now_ms)
    n=$(dirty_pages $f)
    waited+=" $f $n"
    pct=$($f -N -B -e "SELECT @@GLOBAL.innodb_max_dirty_pages_pct")
    $f -e "SET GLOBAL innodb_max_dirty_pages_pct = 0"
    while [ "$n" -ge 100 ] && [ $(($(now_ms) - start)) -lt 60000 ]; do
      sleep 0.2
      n=$(dirty_pages $f)
    done
    $f -e "SET GLOBAL innodb_max_dirty_pages_pct = $pct"
    waited+=" pages, $(($(now_ms) - start)) ms;"
  done
  echo "   quiet after:$waited" >&2
}

echo "== One four-MD5 signature query of the whole table (median of three)"
quiesce
L wdx -e "SELECT COUNT(*) FROM visit" >/dev/null  # warm the buffer pool as the runs find it
sig_runs=()
for _ in 1 2 3; do
  t0=$(now_ms)
  L -N wdx -e "$signature" >/dev/null
  sig_runs+=($(($(now_ms) - t0)))
done
sig_ms=$(printf '%s\n' "${sig_runs[@]}" | sort -n | sed -n 2p)
echo "   $sig_ms ms (${sig_runs[*]})"

{
  echo "Rows: $rows. Signature query (four-MD5, whole table, local server, median of three): $sig_ms ms (${sig_runs[*]})."
  echo
  echo "| Case | Tool | Time | vs signature | Local statements (select / writes) | Datacenter statements (select / writes) | Warehouse rows written | Agent HTTP bytes (out / in) | Changed-row bytes | HTTP / changed | Server bytes (local / datacenter) | Identical |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
} >"$results"

# What two snapshots taken back to back count of themselves, subtracted from every figure.
s1=$(snapshot)
s2=$(snapshot)
read -r oq osel _ ob odq odsel _ odb <<<"$(printf '%s\n%s\n' "$s1" "$s2" |
  awk 'NR == 1 { split($0, a) } NR == 2 { for (i = 1; i <= NF; i++) printf "%d ", $i - a[i] }')"

measure() {  # CASE TOOL
  local c=$1 tool=$2 before after t0 t1 wire0 wire1 written same count=$work/wire.count
  reset
  changes "$c"
  local changed
  changed=$(changed_bytes)
  case $tool in
    agent) admin set-table visit --narrow 0 >/dev/null; use_link "$proxy_port" ;;
    agent-narrow | base-narrow)
      admin set-table visit --narrow "$narrow" >/dev/null
      use_link "$proxy_port" ;;
    agent-narrow-slow)
      admin set-table visit --narrow "$narrow" >/dev/null
      use_link "$slow_port"
      count=$work/slow.count ;;
  esac
  D -e "FLUSH TABLE_STATISTICS"
  quiesce
  wire0=$(cat "$count" 2>/dev/null || echo "0 0")
  before=$(snapshot)
  t0=$(now_ms)
  case $tool in
    pt-table-sync) run_pt "$work/pt-$c.log" ;;
    base-narrow) run_agent "$work/$tool-$c.log" "$BENCH_BASE_AGENT" ;;
    *) run_agent "$work/$tool-$c.log" ;;
  esac
  t1=$(now_ms)
  after=$(snapshot)
  sleep 1
  wire1=$(cat "$count" 2>/dev/null || echo "0 0")
  written=$(D -N -B -e "SELECT IFNULL(SUM(rows_changed), 0) FROM information_schema.table_statistics
    WHERE table_schema = 'dw_$hcode' AND table_name = 'visit'")
  if [ "$(dump_md5 L wdx)" = "$(dump_md5 D "dw_$hcode")" ]; then same=yes; else same=NO; fi
  read -r lq lsel lchg lb dq dsel dchg db <<<"$before"
  read -r lq2 lsel2 lchg2 lb2 dq2 dsel2 dchg2 db2 <<<"$after"
  read -r wo wi <<<"$wire0"
  read -r wo2 wi2 <<<"$wire1"
  local ms=$((t1 - t0)) http="-" per="-"
  if [ "$tool" != pt-table-sync ]; then
    http="$((wo2 - wo)) / $((wi2 - wi))"
    [ "$changed" -gt 0 ] &&
      per=$(awk -v a="$((wo2 - wo + wi2 - wi))" -v b="$changed" 'BEGIN { printf "%.2fx", a / b }')
  fi
  local ratio
  ratio=$(awk -v a="$ms" -v b="$sig_ms" 'BEGIN { printf "%.2fx", a / b }')
  printf '| %s | %s | %.1f s | %s | %s (%s / %s) | %s (%s / %s) | %s | %s | %s | %s | %s / %s | %s |\n' \
    "$c" "$tool" "$(awk -v a="$ms" 'BEGIN { print a / 1000 }')" "$ratio" \
    "$((lq2 - lq - oq))" "$((lsel2 - lsel - osel))" "$((lchg2 - lchg))" \
    "$((dq2 - dq - odq))" "$((dsel2 - dsel - odsel))" "$((dchg2 - dchg))" \
    "$written" "$http" "$changed" "$per" "$((lb2 - lb - ob))" "$((db2 - db - odb))" "$same" |
    tee -a "$results"
}

echo "== Cases"
for c in $cases; do
  for tool in $tools; do measure "$c" "$tool"; done
done
for c in $slow_cases; do measure "$c" agent-narrow-slow; done
echo
cat "$results"
