#!/usr/bin/env bash
# Prints the SQL that creates a visit-like table and fills it with ROWS deterministic rows, so two
# servers fed the same command hold byte-identical copies. Needs MariaDB's sequence engine.
#
#   bench/generate_visit_table.sh [--table NAME] [--rows N] [--offset K] | mysql ... DATABASE
#
# Rows are numbered offset+1 .. offset+rows (keys "V" + 12 digits), so a second run with an offset
# appends new rows. Columns cover what signatures must handle: TIS-620 Thai text, NULLs, zero
# dates, decimals, unsigned bigints, times, a GUID column.
set -euo pipefail
table=bench_visit
rows=1000000
offset=0
while [ $# -gt 0 ]; do
  case "$1" in
  --table) table=$2; shift 2 ;;
  --rows) rows=$2; shift 2 ;;
  --offset) offset=$2; shift 2 ;;
  *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ "$table" =~ ^[A-Za-z0-9_]+$ ]] || { echo "table: letters, digits and _ only" >&2; exit 2; }
[[ "$rows" =~ ^[0-9]+$ && "$offset" =~ ^[0-9]+$ && "$rows" -gt 0 ]] || { echo "rows/offset: numbers" >&2; exit 2; }
first=$((offset + 1))
last=$((offset + rows))
cat <<SQL
SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION';
CREATE TABLE IF NOT EXISTS \`$table\` (
  vn VARCHAR(13) NOT NULL PRIMARY KEY,
  hn VARCHAR(9) NULL,
  vstdate DATE NULL,
  vsttime TIME NULL,
  doctor VARCHAR(10) NULL,
  pttype CHAR(2) NULL,
  spclty CHAR(2) NULL,
  income DECIMAL(12,2) NULL,
  paid_money DECIMAL(12,2) NULL,
  visit_no BIGINT UNSIGNED NULL,
  cid VARCHAR(13) NULL,
  main_dep VARCHAR(3) NULL,
  note VARCHAR(100) NULL,
  lastupdate DATETIME NULL,
  wdx_guid CHAR(38) NULL,
  KEY ix_wdx_guid (wdx_guid),
  KEY ix_vstdate (vstdate),
  KEY ix_hn (hn)
) ENGINE=InnoDB DEFAULT CHARSET=tis620;
INSERT INTO \`$table\` (vn, hn, vstdate, vsttime, doctor, pttype, spclty, income, paid_money,
  visit_no, cid, main_dep, note, lastupdate, wdx_guid)
SELECT CONCAT('V', LPAD(seq, 12, '0')),
  LPAD(seq MOD 150001, 9, '0'),
  IF(seq MOD 997 = 0, '0000-00-00', DATE '2018-01-01' + INTERVAL (seq MOD 2900) DAY),
  SEC_TO_TIME((seq * 37) MOD 86400),
  IF(seq MOD 11 = 0, NULL, CONCAT('D', seq MOD 120)),
  LPAD(seq MOD 89, 2, '0'),
  IF(seq MOD 7 = 0, NULL, LPAD(seq MOD 17, 2, '0')),
  ((seq * 7919) MOD 1000000) / 100,
  IF(seq MOD 5 = 0, NULL, ((seq * 104729) MOD 500000) / 100),
  18446744073709551615 - seq,
  IF(seq MOD 13 = 0, NULL, LPAD(1100000000000 + seq, 13, '0')),
  LPAD(seq MOD 40, 3, '0'),
  IF(seq MOD 3 = 0, NULL, CONCAT(CONVERT(UNHEX('CAC7D1CAB4D5') USING tis620), ' ', seq MOD 1000)),
  DATE '2024-01-01' + INTERVAL (seq MOD 100000) MINUTE,
  CONCAT('{', UPPER(LPAD(HEX(seq), 8, '0')), '-0000-4000-8000-', LPAD(HEX(seq * 31), 12, '0'), '}')
FROM seq_${first}_to_${last};
SQL
