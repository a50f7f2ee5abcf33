#!/usr/bin/env bash
# Whole-table reads through the gateway beside the MariaDB client, in one run on one server:
#
#   bench/gateway_read_bench.sh            (BENCH_ROWS=1000000 by default; TARKO_BUILD_DIR=build)
#
# 1. `mariadb --quick` and `mariadb --quick --compress` over TCP read the generated visit table
#    (bench/generate_visit_table.sh) into /dev/null: wall time and the client's peak memory;
# 2. `tarko-packet remote-query` reads it through a real gateway (the agents' HTTP client, which
#    inflates and parses the answer as it arrives):
#    wall time, the client's and the gateway's peak memory (VmHWM, reset before each phase);
# 3. `tarko-packet query` reads it directly, and the two packet files must be equal byte for
#    byte: the gateway's answer is the table, nothing lost or changed;
# 4. ten remote-query reads of 100,000 rows each at once: wall time and the gateway's peak memory,
#    every answer again compared with the same rows read directly.
# Prints a Markdown table with the load average before each step. Needs a Release build of
# tarko-datacenter and tarko-packet (BENCH_SKIP_BUILD=1 uses what is built).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARKO_BUILD_DIR:-$root/build}
rows=${BENCH_ROWS:-1000000}
part_rows=${BENCH_PART_ROWS:-100000}
parts=${BENCH_PARTS:-10}
hcode=B0001
table=bench_visit

if [ "${BENCH_SKIP_BUILD:-}" != 1 ]; then
  # GCC 12 at -O3 reports a false -Wrestrict, so this Release build does not make warnings fatal.
  TARKO_BUILD_TYPE=Release TARKO_WERROR=${TARKO_WERROR:-OFF} "$root/scripts/build.sh" \
    tarko-datacenter tarko-packet >/dev/null
fi
source "$root/scripts/rig.sh"
datacenter_bin=$(program tarko-datacenter)
packet_bin=$(program tarko-packet)

work=$(mktemp -d "${TMPDIR:-/tmp}/tarko-readbench.XXXXXX")
servers=()
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  for d in "${servers[@]}"; do "$root/scripts/mariadb.sh" stop "$d" >/dev/null 2>&1 || true; done
  echo "work folder (logs): $work" >&2
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_server datacenter
dport=$PORT
D() { mariadb --no-defaults -h127.0.0.1 -P"$dport" -utarko -ptarko "$@"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

secure_key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
# The answer cap must hold the whole table's rows; large answers wait (not refused) here, so the
# ten parallel reads all complete and the gate's bound shows in the gateway's memory.
# COMPRESSION: "isa-l", or "zlib:LEVEL" (the gateway's answer_compressor and its zlib level).
write_config() {  # COMPRESSION
  local compressor=${1%%:*} level=1
  [ "$compressor" = zlib ] && level=${1#zlib:}
  umask 077
  printf '[mysql]\nhost=127.0.0.1\nport=%s\nadmin_user=tarko\nadmin_password=tarko\n[security]\nsecure_key=%s\n[listen]\naddress=127.0.0.1\ncds_port=0\ndatasnap_port=0\n[units]\nmax_answer_bytes=%s\nlarge_answer_wait_ms=600000\nanswer_compressor=%s\nanswer_compression_level=%s\n' \
    "$dport" "$secure_key" "${BENCH_MAX_ANSWER_BYTES:-536870912}" "$compressor" "$level" \
    >"$work/datacenter.ini"
  umask 022
}
levels=(${BENCH_COMPRESSION:-isa-l zlib:1 zlib:6})
write_config "${levels[0]}"
admin() { "$datacenter_bin" --config "$work/datacenter.ini" admin "$@"; }
admin init >/dev/null
unit_secret=$(admin add-unit "$hcode" | sed -n 's/^Unit secret.*: \([0-9a-f]\{64\}\)$/\1/p')
[ -n "$unit_secret" ] || { echo "add-unit printed no secret" >&2; exit 1; }

echo "== Generating $rows rows in dw_$hcode.$table" >&2
"$root/bench/generate_visit_table.sh" --table "$table" --rows "$rows" | D "dw_$hcode"
D -e "ANALYZE TABLE dw_$hcode.$table" >/dev/null

export TARKO_SECURE_KEY=$secure_key TARKO_UNIT_SECRET=$unit_secret TARKO_MYSQL_PASSWORD=tarko
gateway_pid=""
restart_gateway() {  # COMPRESSION
  if [ -n "$gateway_pid" ]; then kill "$gateway_pid"; wait "$gateway_pid" 2>/dev/null || true; fi
  write_config "$1"
  start_gateway "$datacenter_bin"
  pids+=("$gateway_pid")
}
gateway_peak_reset() { echo 5 >"/proc/$gateway_pid/clear_refs"; }
gateway_peak_mb() { awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$gateway_pid/status"; }
gateway_now_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$gateway_pid/status"; }
whole="SELECT * FROM $table"
remote_cmd() { remote=("$packet_bin" remote-query --url "http://127.0.0.1:$cds_port" --hcode "$hcode"
  --db "dw_$hcode"); }  # sets remote=(... STATEMENT OUT) for the running gateway
direct=("$packet_bin" query --host 127.0.0.1 --port "$dport" --user tarko
  --database "dw_$hcode")  # STATEMENT OUT
timed() {  # LABEL STDOUT COMMAND...: prints "wall_s client_peak_mb client_cpu_s"
  local label=$1 out=$2
  shift 2
  /usr/bin/time -f "%e %M %U %S" -o "$work/$label.time" "$@" >"$out"
  awk '{printf "%s %.0f %.1f\n", $1, $2 / 1024, $3 + $4}' "$work/$label.time"
}
# CPU seconds the gateway has used so far (on a loaded machine, wall time is mostly waiting).
gateway_cpu() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.1f", ($14 + $15) / hz}' "/proc/$gateway_pid/stat"; }

results=()
row() { results+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); }

echo "== mariadb --quick" >&2
l=$(load)
read -r w m c < <(timed quick /dev/null mariadb --no-defaults -h127.0.0.1 -P"$dport" -utarko \
  -ptarko --quick -B -e "$whole" "dw_$hcode")
quick=$w
row "\`mariadb --quick\`" "$w" "$m MB" "$c" "-" "$l"

echo "== mariadb --quick --compress" >&2
l=$(load)
read -r w m c < <(timed compress /dev/null mariadb --no-defaults -h127.0.0.1 -P"$dport" -utarko \
  -ptarko --quick --compress -B -e "$whole" "dw_$hcode")
compress=$w
row "\`mariadb --quick --compress\`" "$w" "$m MB" "$c" "-" "$l"

for level in "${levels[@]}"; do
  echo "== remote-query through the gateway, answers compressed by $level" >&2
  restart_gateway "$level"
  remote_cmd
  l=$(load)
  gateway_peak_reset
  before=$(gateway_now_mb)
  cpu0=$(gateway_cpu)
  read -r w m c < <(timed "remote$level" /dev/null "${remote[@]}" "$whole" "$work/remote$level.cds")
  gw=$(gateway_peak_mb)
  after=$(gateway_now_mb)
  [ "$level" = "${levels[0]}" ] && through=$w
  gcpu=$(awk -v a="$cpu0" -v b="$(gateway_cpu)" 'BEGIN {printf "%.1f", b - a}')
  row "\`tarko-packet remote-query\` (gateway, $level)" "$w" "$m MB" "$c" \
    "$gw MB peak ($before MB before, $after MB after), $gcpu s CPU" "$l"
done

echo "== query directly, compared byte for byte" >&2
l=$(load)
read -r w m c < <(timed direct /dev/null "${direct[@]}" "$whole" "$work/direct.cds")
row "\`tarko-packet query\` (direct)" "$w" "$m MB" "$c" "-" "$l"
for level in "${levels[@]}"; do
  cmp "$work/remote$level.cds" "$work/direct.cds" || { echo "the gateway's answer differs" >&2; exit 1; }
  rm -f "$work/remote$level.cds"
done
rm -f "$work/direct.cds"
restart_gateway "${levels[0]}"
remote_cmd

echo "== $parts reads of $part_rows rows at once" >&2
part_sql() {  # K: rows K*part_rows+1 .. (K+1)*part_rows (keys V + 12 digits)
  printf "SELECT * FROM %s WHERE vn > 'V%012d' AND vn <= 'V%012d'" "$table" \
    $(($1 * part_rows)) $((($1 + 1) * part_rows))
}
l=$(load)
gateway_peak_reset
cpu0=$(gateway_cpu)
start=$(now_ms)
part_pids=()
for k in $(seq 0 $((parts - 1))); do
  "${remote[@]}" "$(part_sql "$k")" "$work/part$k.cds" &
  part_pids+=($!)
done
for p in "${part_pids[@]}"; do wait "$p"; done
elapsed=$(($(now_ms) - start))
gw=$(gateway_peak_mb)
gcpu=$(awk -v a="$cpu0" -v b="$(gateway_cpu)" 'BEGIN {printf "%.1f", b - a}')
row "$parts x \`remote-query\` of $part_rows rows at once" "$(awk -v ms="$elapsed" 'BEGIN {printf "%.1f", ms / 1000}')" \
  "-" "-" "$gw MB peak, $gcpu s CPU" "$l"
for k in $(seq 0 $((parts - 1))); do
  "${direct[@]}" "$(part_sql "$k")" "$work/direct$k.cds"
  cmp "$work/part$k.cds" "$work/direct$k.cds" || { echo "part $k differs" >&2; exit 1; }
  rm -f "$work/part$k.cds" "$work/direct$k.cds"
done

echo
echo "| path | wall, s | client peak | client CPU, s | gateway | load average before |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${results[@]}"
echo
awk -v t="$through" -v c="$compress" -v q="$quick" \
  'BEGIN {printf "gateway / mariadb --quick --compress = %.2f, gateway / mariadb --quick = %.2f\n", t / c, t / q}'
echo "every answer equal byte for byte to the same rows read directly"
