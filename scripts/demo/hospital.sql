-- A small sample hospital database: the settings and identity tables the agent reads, and
-- generated patients, persons, visits, admissions, cards and lab orders, one table per way the
-- agent compares a table. Loaded with `mariadb --default-character-set=utf8mb4 DB < this`; the
-- tables store TIS-620 like the hospital program's. Generated from MariaDB's seq_ tables, so the
-- same file always gives the same rows.
SET NAMES utf8mb4;

CREATE TABLE opdconfig (
  hospitalcode VARCHAR(10) NOT NULL PRIMARY KEY,
  hospitalname VARCHAR(150) NULL,
  announce VARCHAR(250) NULL
) DEFAULT CHARSET=tis620;

CREATE TABLE sys_var (
  sys_name VARCHAR(100) NOT NULL PRIMARY KEY,
  sys_value VARCHAR(250) NULL
) DEFAULT CHARSET=tis620;

CREATE TABLE hospcode (
  hospcode VARCHAR(10) NOT NULL PRIMARY KEY,
  hosptype VARCHAR(100) NULL,
  name VARCHAR(150) NULL
) DEFAULT CHARSET=tis620;

-- Mode 4 (hn buckets).
CREATE TABLE patient (
  hn VARCHAR(9) NOT NULL PRIMARY KEY,
  cid VARCHAR(13) NULL,
  pname VARCHAR(25) NULL,
  fname VARCHAR(100) NULL,
  lname VARCHAR(100) NULL,
  sex CHAR(1) NULL,
  birthday DATE NULL,
  addrpart VARCHAR(100) NULL,
  informname VARCHAR(200) NULL,
  last_update DATETIME NULL,
  wdx_guid VARCHAR(38) NULL
) DEFAULT CHARSET=tis620;

-- Mode 2 keyed by vn (digit text).
CREATE TABLE ovst (
  vn VARCHAR(13) NOT NULL PRIMARY KEY,
  hn VARCHAR(9) NULL,
  vstdate DATE NULL,
  vsttime TIME NULL,
  doctor VARCHAR(7) NULL,
  spclty CHAR(2) NULL,
  pttype CHAR(2) NULL,
  income DECIMAL(12,2) NULL,
  cc TEXT NULL,
  wdx_guid VARCHAR(38) NULL,
  KEY ix_hn (hn),
  KEY ix_vstdate (vstdate)
) DEFAULT CHARSET=tis620;

-- Mode 3 (by admission day).
CREATE TABLE ipt (
  an VARCHAR(9) NOT NULL PRIMARY KEY,
  hn VARCHAR(9) NULL,
  vn VARCHAR(13) NULL,
  regdate DATE NULL,
  regtime TIME NULL,
  dchdate DATE NULL,
  ward CHAR(2) NULL,
  adjrw DECIMAL(8,4) NULL,
  wdx_guid VARCHAR(38) NULL,
  KEY ix_regdate (regdate)
) DEFAULT CHARSET=tis620;

-- Mode 1 with at most 500 rows (whole table by GUID).
CREATE TABLE person (
  person_id INT NOT NULL PRIMARY KEY,
  cid VARCHAR(13) NULL,
  pname VARCHAR(25) NULL,
  fname VARCHAR(100) NULL,
  lname VARCHAR(100) NULL,
  sex CHAR(1) NULL,
  birthdate DATE NULL,
  house_id INT NULL,
  wdx_guid VARCHAR(38) NULL
) DEFAULT CHARSET=tis620;

-- Mode 2 with a composite key (handed to the GUID-ext ranges).
CREATE TABLE ptcardno (
  hn VARCHAR(9) NOT NULL,
  cardtype CHAR(2) NOT NULL,
  cardno VARCHAR(20) NOT NULL,
  begin_date DATE NULL,
  expire_date DATE NULL,
  hospmain VARCHAR(10) NULL,
  wdx_guid VARCHAR(38) NULL,
  PRIMARY KEY (hn, cardtype, cardno)
) DEFAULT CHARSET=tis620;

-- Mode 1 with more than 500 rows (integer-key ranges).
CREATE TABLE lab_head (
  lab_order_number INT NOT NULL PRIMARY KEY,
  vn VARCHAR(13) NULL,
  hn VARCHAR(9) NULL,
  order_date DATE NULL,
  form_name VARCHAR(100) NULL,
  report_value DECIMAL(10,3) NULL,
  confirm CHAR(1) NULL,
  wdx_guid VARCHAR(38) NULL
) DEFAULT CHARSET=tis620;

INSERT INTO hospcode VALUES
  ('09999', 'สถานีอนามัย', 'บ้านหนองบัว'),
  ('10670', 'โรงพยาบาลศูนย์', 'ตัวอย่าง');

INSERT INTO opdconfig (hospitalcode, hospitalname, announce)
  VALUES ('09999', 'สถานีอนามัยบ้านหนองบัว', NULL);

INSERT INTO sys_var VALUES
  ('PCU_DW_EMR_URL', '127.0.0.1'),
  ('PCU_DW_EMR_PORT', ''),
  ('PCU_DW_EMR_TARKO_XE', 'N'),
  ('PCU_DW_XE_EMR_URL', ''),
  ('PCU_DW_XE_EMR_PORT', '');

INSERT INTO patient
SELECT LPAD(seq, 9, '0'),
       IF(seq % 17 = 0, NULL, LPAD(3100000000000 + seq * 7919, 13, '0')),
       ELT(1 + seq % 4, 'นาย', 'นาง', 'นางสาว', 'ด.ช.'),
       ELT(1 + seq % 8, 'สมชาย', 'สมหญิง', 'บุญมี', 'มาลี', 'ประเสริฐ', 'วันเพ็ญ', 'อนันต์', 'ศรีสุดา'),
       ELT(1 + seq % 6, 'ใจดี', 'รักไทย', 'ทองคำ', 'สุขสวัสดิ์', 'แก้วมณี', 'ศรีสมบูรณ์'),
       IF(seq % 2 = 0, '2', '1'),
       IF(seq % 31 = 0, NULL, DATE_ADD('1940-01-01', INTERVAL (seq * 97) % 25000 DAY)),
       CONCAT(seq % 200, '/', 1 + seq % 9),
       IF(seq % 5 = 0, NULL, CONCAT('ญาติ ', seq)),
       DATE_ADD('2026-01-01 08:00:00', INTERVAL seq MINUTE),
       IF(seq % 50 = 0, NULL, CONCAT('{', UPPER(MD5(CONCAT('pt', seq))), '}'))
FROM seq_1_to_2000;
-- GUID text form: 8-4-4-4-12 inside braces.
UPDATE patient SET wdx_guid = CONCAT('{', SUBSTR(wdx_guid, 2, 8), '-', SUBSTR(wdx_guid, 10, 4), '-',
  SUBSTR(wdx_guid, 14, 4), '-', SUBSTR(wdx_guid, 18, 4), '-', SUBSTR(wdx_guid, 22, 12), '}')
  WHERE wdx_guid IS NOT NULL;

INSERT INTO ovst
SELECT CONCAT('6901', LPAD(seq, 8, '0')),
       LPAD(1 + (seq * 37) % 2000, 9, '0'),
       DATE_ADD('2026-01-01', INTERVAL seq % 300 DAY),
       SEC_TO_TIME(28800 + (seq * 131) % 32400),
       LPAD(seq % 12, 4, '0'),
       LPAD(1 + seq % 9, 2, '0'),
       ELT(1 + seq % 3, '10', '89', 'A1'),
       IF(seq % 13 = 0, NULL, ROUND((seq * 7.31) % 5000, 2)),
       IF(seq % 3 = 0, NULL, CONCAT('ไข้ ไอ ', seq % 40, ' วัน')),
       CONCAT('{', UPPER(MD5(CONCAT('ov', seq))), '}')
FROM seq_1_to_4000;

INSERT INTO ipt
SELECT LPAD(690000 + seq, 9, '0'),
       LPAD(1 + (seq * 53) % 2000, 9, '0'),
       CONCAT('6901', LPAD(seq * 6, 8, '0')),
       IF(seq % 97 = 0, NULL, DATE_ADD('2026-01-01', INTERVAL seq % 240 DAY)),
       SEC_TO_TIME((seq * 977) % 86400),
       IF(seq % 11 = 0, NULL, DATE_ADD('2026-01-01', INTERVAL seq % 240 + 1 + seq % 6 DAY)),
       LPAD(1 + seq % 5, 2, '0'),
       ROUND((seq % 300) / 97, 4),
       CONCAT('{', UPPER(MD5(CONCAT('ip', seq))), '}')
FROM seq_1_to_700;

INSERT INTO person
SELECT seq,
       LPAD(1100000000000 + seq * 104729, 13, '0'),
       ELT(1 + seq % 3, 'นาย', 'นาง', 'นางสาว'),
       ELT(1 + seq % 5, 'สมศักดิ์', 'จันทร์เพ็ญ', 'ชัยวัฒน์', 'พรทิพย์', 'สุริยา'),
       ELT(1 + seq % 4, 'มั่นคง', 'เจริญสุข', 'บุญเรือง', 'พึ่งบุญ'),
       IF(seq % 2 = 0, '2', '1'),
       IF(seq % 23 = 0, NULL, DATE_ADD('1950-01-01', INTERVAL (seq * 211) % 22000 DAY)),
       1 + seq % 120,
       IF(seq % 40 = 0, '', CONCAT('{', UPPER(MD5(CONCAT('ps', seq))), '}'))
FROM seq_1_to_300;

INSERT INTO ptcardno
SELECT LPAD(1 + seq % 2000, 9, '0'),
       ELT(1 + seq % 3, '01', '02', '09'),
       LPAD(seq * 31, 13, '0'),
       DATE_ADD('2024-01-01', INTERVAL seq % 700 DAY),
       IF(seq % 4 = 0, NULL, DATE_ADD('2027-01-01', INTERVAL seq % 700 DAY)),
       IF(seq % 9 = 0, NULL, '10670'),
       IF(seq % 70 = 0, NULL, CONCAT('{', UPPER(MD5(CONCAT('pc', seq))), '}'))
FROM seq_1_to_1500;

INSERT INTO lab_head
SELECT seq * 3,
       CONCAT('6901', LPAD(seq * 5, 8, '0')),
       LPAD(1 + (seq * 29) % 2000, 9, '0'),
       DATE_ADD('2026-01-01', INTERVAL seq % 280 DAY),
       ELT(1 + seq % 4, 'CBC', 'FBS', 'Lipid profile', 'ปัสสาวะ'),
       IF(seq % 7 = 0, NULL, ROUND(seq * 1.37 % 400, 3)),
       IF(seq % 2 = 0, 'Y', 'N'),
       CONCAT('{', UPPER(MD5(CONCAT('lb', seq))), '}')
FROM seq_1_to_900;

-- The braced 8-4-4-4-12 form for every generated GUID.
UPDATE ovst SET wdx_guid = CONCAT('{', SUBSTR(wdx_guid, 2, 8), '-', SUBSTR(wdx_guid, 10, 4), '-',
  SUBSTR(wdx_guid, 14, 4), '-', SUBSTR(wdx_guid, 18, 4), '-', SUBSTR(wdx_guid, 22, 12), '}');
UPDATE ipt SET wdx_guid = CONCAT('{', SUBSTR(wdx_guid, 2, 8), '-', SUBSTR(wdx_guid, 10, 4), '-',
  SUBSTR(wdx_guid, 14, 4), '-', SUBSTR(wdx_guid, 18, 4), '-', SUBSTR(wdx_guid, 22, 12), '}');
UPDATE person SET wdx_guid = CONCAT('{', SUBSTR(wdx_guid, 2, 8), '-', SUBSTR(wdx_guid, 10, 4), '-',
  SUBSTR(wdx_guid, 14, 4), '-', SUBSTR(wdx_guid, 18, 4), '-', SUBSTR(wdx_guid, 22, 12), '}')
  WHERE wdx_guid <> '';
UPDATE ptcardno SET wdx_guid = CONCAT('{', SUBSTR(wdx_guid, 2, 8), '-', SUBSTR(wdx_guid, 10, 4), '-',
  SUBSTR(wdx_guid, 14, 4), '-', SUBSTR(wdx_guid, 18, 4), '-', SUBSTR(wdx_guid, 22, 12), '}')
  WHERE wdx_guid IS NOT NULL;
UPDATE lab_head SET wdx_guid = CONCAT('{', SUBSTR(wdx_guid, 2, 8), '-', SUBSTR(wdx_guid, 10, 4), '-',
  SUBSTR(wdx_guid, 14, 4), '-', SUBSTR(wdx_guid, 18, 4), '-', SUBSTR(wdx_guid, 22, 12), '}');
