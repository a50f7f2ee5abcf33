/*
 * Builds, as text, the SQL that creates or upgrades the shared databases and the status tables of
 * one unit; nothing is executed here. The caller must run the statements in the order returned,
 * because databases come before tables, tables before their added columns, and columns before the
 * indexes and triggers that use them. Each statement written here tolerates being repeated,
 * through IF NOT EXISTS or OR REPLACE, so the same list serves a new server and an upgrade. That
 * syntax is MariaDB's; MySQL does not accept all of it.
 */
#include "datacenter/admin/datacenter_schema.h"

#include "datacenter/core/unit_names.h"
#include "datacenter/service/delta_receipts.h"

namespace tarko::datacenter {
namespace {

// Columns are listed once here and added with IF NOT EXISTS, so a datacenter created by an
// older version gains new columns without losing rows.
struct TableSpec {
  const char* database;
  const char* name;
  const char* createBody;  // columns and keys of CREATE TABLE
  // Each entry is a full column definition that follows ADD COLUMN. An existing column is left as
  // it is, so editing the type or default of an entry here changes new datacenters but not those
  // that already have the column; these need a MODIFY statement of their own.
  std::vector<const char*> addColumns;
};

const std::vector<TableSpec>& SharedTables() {
  // Keys declared with a _bin collation tell letter case apart, while the other text keys follow
  // the table's default collation, under which "ab1" and "AB1" are the same key. BIGINT keys
  // without AUTO_INCREMENT must get their number from whoever inserts the row. In dw_request_nonce
  // the primary key makes a second insert of the same unit and nonce fail, whichever gateway sends
  // it.
  static const std::vector<TableSpec> tables = {
      {"datacenter",
       "dw_hospcode_allow",
       "hospcode VARCHAR(10) NOT NULL PRIMARY KEY",
       {"hospname VARCHAR(255) NULL", "etl_computer_name VARCHAR(64) NULL",
        "last_etl_active DATETIME NULL", "wait_minute INT NULL DEFAULT 0",
        "current_table_name VARCHAR(64) NULL DEFAULT ''", "complete_percent DOUBLE NULL",
        "enrolled_at DATETIME NULL"}},
      {"datacenter",
       "dw_unit_credential",
       "hospcode VARCHAR(10) COLLATE tis620_bin NOT NULL PRIMARY KEY",
       {"secret_salt CHAR(32) NOT NULL DEFAULT ''", "secret_hash CHAR(64) NOT NULL DEFAULT ''",
        "created_at DATETIME NULL", "revoked_at DATETIME NULL"}},
      {"datacenter",
       "dw_table_sync_list",
       "dw_table_sync_name VARCHAR(64) NOT NULL PRIMARY KEY",
       {"order_number INT NOT NULL DEFAULT 0", "dw_table_sync_mode_id INT NOT NULL DEFAULT 1",
        "param1 VARCHAR(64) NULL DEFAULT 'wdx_guid'", "param2 VARCHAR(64) NULL DEFAULT ''",
        "param3 VARCHAR(64) NULL DEFAULT ''", "min_date DATE NULL",
        "clean_guid CHAR(1) NULL DEFAULT 'N'",
        // Largest differing sub-range the agent sends; 0 sends ranges, days and buckets whole.
        "narrow_max_rows INT NOT NULL DEFAULT 0"}},
      {"datacenter",
       "dw_table_warehouse_ddl",
       "dw_table_sync_name VARCHAR(64) NOT NULL PRIMARY KEY",
       {"create_statement LONGTEXT NOT NULL", "registered_at DATETIME NULL"}},
      {"datacenter",
       "wdxguid_map",
       "table_name VARCHAR(64) NOT NULL, field_name VARCHAR(64) NOT NULL, "
       "PRIMARY KEY (table_name, field_name)",
       {"link_table_name VARCHAR(64) NULL", "link_field_name VARCHAR(64) NULL",
        "key_field_name1 VARCHAR(64) NULL", "key_field_name2 VARCHAR(64) NULL",
        "data_type VARCHAR(20) NULL"}},
      {"datacenter",
       "dw_announce",
       "dw_announce_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY",
       {"dw_announce TEXT NULL"}},
      {"datacenter",
       "online_etl",
       "hospcode VARCHAR(10) NOT NULL PRIMARY KEY",
       {"computer_name VARCHAR(64) NULL", "etl_begin_time DATETIME NULL",
        "etl_end_time DATETIME NULL", "last_update DATETIME NULL",
        "last_full_sync_date DATETIME NULL", "etl_version VARCHAR(64) NULL",
        "total_patient INT NULL", "total_visit INT NULL", "total_ipt INT NULL",
        "total_person INT NULL", "transfer_patient INT NULL", "transfer_visit INT NULL",
        "db_version VARCHAR(64) NULL", "send_status VARCHAR(255) NULL",
        "wardex_version VARCHAR(64) NULL"}},
      {"datacenter",
       "etl_send_log",
       "etl_send_log_id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY",
       {"hospcode VARCHAR(10) NULL", "send_datetime DATETIME NULL", "person_count INT NULL",
        "visit_count INT NULL"}},
      {"datacenter",
       "etl_table_send_log",
       "etl_table_send_log_id BIGINT NOT NULL PRIMARY KEY",
       {"hospcode VARCHAR(10) NULL", "table_name VARCHAR(64) NULL", "log_datetime DATETIME NULL",
        "local_record_count BIGINT NULL", "remote_record_count BIGINT NULL",
        "start_send_datetime DATETIME NULL", "end_send_datetime DATETIME NULL",
        "etl_version VARCHAR(64) NULL", "complete_percent DOUBLE NULL",
        // Narrowing totals of the table's run.
        "narrow_levels INT NULL", "narrow_compared BIGINT NULL", "narrow_differing BIGINT NULL",
        "narrow_sent BIGINT NULL", "narrow_sent_rows BIGINT NULL",
        // Rows the table's run sent (edits and appends).
        "sent_rows BIGINT NULL"}},
      {"datacenter",
       "dw_serialnumber",
       "serial_name VARCHAR(64) NOT NULL PRIMARY KEY",
       {"serial_value BIGINT NOT NULL DEFAULT 0"}},
      {"tarko_office",
       "tarko_datacenter_online_etl",
       "tarko_datacenter_online_etl_id BIGINT NOT NULL PRIMARY KEY",
       {"hospcode VARCHAR(10) NULL", "gateway_ip_address VARCHAR(255) NULL",
        "gateway_port INT NULL", "etl_ip_address VARCHAR(64) NULL", "etl_version VARCHAR(64) NULL",
        "last_alive_datetime DATETIME NULL", "running_thread_count INT NULL",
        "current_table_list TEXT NULL"}},
      {"tarko_office",
       "tarko_application_status",
       "tarko_application_status_id BIGINT NOT NULL PRIMARY KEY",
       {"hospcode VARCHAR(10) NULL", "tarko_application_exe_name VARCHAR(255) NULL",
        "computer_name VARCHAR(64) NULL", "current_version VARCHAR(64) NULL",
        "last_update DATETIME NULL"}},
      {"tarko_office",
       "tarko_application_version",
       "tarko_application_exe_name VARCHAR(255) NOT NULL PRIMARY KEY",
       {"current_application_version VARCHAR(64) NULL", "download_ext VARCHAR(16) NULL",
        "download_url VARCHAR(1024) NULL", "download_md5 CHAR(32) NULL", "update_type_id INT NULL",
        // Detached Ed25519 signature of the release file (hexadecimal), checked by the agent.
        "download_signature VARCHAR(128) NULL"}},
      // Dashboard operators: an argon2id hash of the password, never the password.
      {"datacenter",
       "dw_operator",
       "operator_name VARCHAR(64) COLLATE tis620_bin NOT NULL PRIMARY KEY",
       {"password_hash VARCHAR(255) NOT NULL DEFAULT ''", "created_at DATETIME NULL",
        "disabled_at DATETIME NULL"}},
      {"tarko_office",
       "tarko_serialnumber",
       "serial_name VARCHAR(64) NOT NULL PRIMARY KEY",
       {"serial_value BIGINT NOT NULL DEFAULT 0"}},
      // Nonces accepted by any gateway (shared_nonce_store.h), when the gateways share them.
      {"datacenter",
       "dw_request_nonce",
       "hospcode VARCHAR(10) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
       "nonce CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, seen_at BIGINT NOT NULL, "
       "PRIMARY KEY (hospcode, nonce), KEY ix_seen_at (seen_at)",
       {}},
  };
  return tables;
}

std::string Qualified(const std::string& db, const std::string& table) {
  // The parts are quoted one by one, giving `datacenter`.`dw_announce`; quoting the joined text
  // would make it a single name with a dot in it.
  return QuoteIdentifier(db) + "." + QuoteIdentifier(table);
}

// Appends one CREATE and then one ALTER for each added column. For dw_hospcode_allow, with seven
// added columns, that makes eight statements. On an existing table the CREATE does nothing, so a
// change to createBody does not reach it; new columns belong in addColumns.
void AddTable(std::vector<std::string>& out, const TableSpec& t) {
  const std::string name = Qualified(t.database, t.name);
  out.push_back("CREATE TABLE IF NOT EXISTS " + name + " (" + t.createBody +
                ") ENGINE=InnoDB DEFAULT CHARSET=tis620");
  for (const char* column : t.addColumns) {
    out.push_back("ALTER TABLE " + name + " ADD COLUMN IF NOT EXISTS " + column);
  }
}

// Increments and returns a named counter; runs with its definer's rights so units need only
// EXECUTE on it, not access to the counter table.
std::string SerialFunction(const std::string& db, const std::string& table) {
  const std::string t = Qualified(db, table);
  // INSERT IGNORE makes the counter at 0 if it is missing, so the first call for a name returns 1.
  // The UPDATE locks the counter's row until the caller's transaction ends, so two sessions cannot
  // read the same number in between; if that transaction rolls back, the increment is undone with
  // it. The body contains semicolons and must reach the server as one statement.
  return "CREATE OR REPLACE FUNCTION " + Qualified(db, "get_serialnumber") +
         "(p_name VARCHAR(64)) RETURNS BIGINT MODIFIES SQL DATA SQL SECURITY DEFINER\n"
         "BEGIN\n"
         "  DECLARE v BIGINT;\n"
         "  INSERT IGNORE INTO " +
         t +
         " (serial_name, serial_value) VALUES (p_name, 0);\n"
         "  UPDATE " +
         t +
         " SET serial_value = serial_value + 1 WHERE serial_name = p_name;\n"
         "  SELECT serial_value INTO v FROM " +
         t +
         " WHERE serial_name = p_name;\n"
         "  RETURN v;\n"
         "END";
}

// A unit's session (its account name starts with the unit prefix) may only write rows that
// carry its own code. Administrative sessions are not restricted.
std::string OwnerTrigger(const UnitOwnedTable& t, bool update) {
  const std::string prefix(kUnitAccountPrefix);
  std::string escapedPrefix;
  // An underscore in a LIKE pattern matches any character, so it is escaped. The C++ literal
  // yields two backslashes, the SQL string reads them as one, and LIKE takes that one as its
  // escape. With a prefix "ab_", the account "abx1" would otherwise match as well.
  for (char c : prefix) {
    if (c == '_') escapedPrefix += "\\\\";
    escapedPrefix += c;
  }
  // SUBSTRING counts from 1, so the code starts one past the prefix length: with a prefix "ab_",
  // position 4 of "ab_10999" gives "10999".
  const std::string unit = "SUBSTRING(who, " + std::to_string(prefix.size() + 1) + ")";
  // The operator <=> treats NULL as a value. With a plain = a NULL hospcode would make the
  // condition NULL, the IF would not fire, and the row would be accepted. BINARY compares letter
  // case too, which the collation of these columns would ignore.
  std::string condition = "NOT (BINARY NEW.hospcode <=> BINARY " + unit + ")";
  // An update has to match before and after the change. Otherwise unit 10999 could take a row of
  // 10998 by setting its hospcode to 10999, which the check on NEW alone lets through.
  if (update) condition += " OR NOT (BINARY OLD.hospcode <=> BINARY " + unit + ")";
  const std::string triggerName = std::string(t.table) + (update ? "_unit_update" : "_unit_insert");
  // USER() names the account that the client signed in with, while CURRENT_USER() inside a trigger
  // would give the trigger's definer. The SIGNAL in a BEFORE trigger makes the whole statement
  // fail, so the row is not written.
  return "CREATE OR REPLACE TRIGGER " + Qualified(t.database, triggerName) +
         (update ? " BEFORE UPDATE ON " : " BEFORE INSERT ON ") + Qualified(t.database, t.table) +
         " FOR EACH ROW\n"
         "BEGIN\n"
         "  DECLARE who VARCHAR(128) DEFAULT SUBSTRING_INDEX(USER(), '@', 1);\n"
         "  IF who LIKE '" +
         escapedPrefix + "%' AND (" + condition +
         ") THEN\n"
         "    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A unit may only write rows of its own "
         "hospcode';\n"
         "  END IF;\n"
         "END";
}

}  // namespace

// The tables whose rows belong to one unit. Each needs a column named hospcode, because the
// triggers made from this list read NEW.hospcode and OLD.hospcode.
const std::vector<UnitOwnedTable>& UnitOwnedTables() {
  static const std::vector<UnitOwnedTable> tables = {
      {"datacenter", "dw_hospcode_allow"},
      {"datacenter", "online_etl"},
      {"datacenter", "etl_send_log"},
      {"datacenter", "etl_table_send_log"},
      {"tarko_office", "tarko_datacenter_online_etl"},
      {"tarko_office", "tarko_application_status"},
  };
  return tables;
}

std::vector<std::string> DatacenterSchemaStatements() {
  std::vector<std::string> out = {
      "CREATE DATABASE IF NOT EXISTS `datacenter` DEFAULT CHARACTER SET tis620",
      "CREATE DATABASE IF NOT EXISTS `tarko_office` DEFAULT CHARACTER SET tis620",
  };
  // Comes before the indexes and triggers, because some of the hospcode columns they use are added
  // by ALTER statements and not by the CREATE.
  for (const auto& t : SharedTables()) AddTable(out, t);
  out.push_back("CREATE INDEX IF NOT EXISTS ix_hospcode ON `datacenter`.`etl_send_log` (hospcode)");
  out.push_back(
      "CREATE INDEX IF NOT EXISTS ix_hospcode ON `datacenter`.`etl_table_send_log` (hospcode)");
  // Unique, so that a unit has at most one row here; rows with a NULL hospcode do not count as
  // duplicates. Creating the index fails if existing rows already repeat a code.
  out.push_back(
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_hospcode ON "
      "`tarko_office`.`tarko_datacenter_online_etl` (hospcode)");
  // The order of the columns lets the index serve a search by hospcode alone, or by hospcode and
  // program, as well as by all three.
  out.push_back(
      "CREATE INDEX IF NOT EXISTS ix_unit_exe ON `tarko_office`.`tarko_application_status` "
      "(hospcode, tarko_application_exe_name, computer_name)");
  // Each database has its own function and counter table, so the same serial name counts
  // separately in the two.
  out.push_back(SerialFunction("datacenter", "dw_serialnumber"));
  out.push_back(SerialFunction("tarko_office", "tarko_serialnumber"));
  for (const auto& t : UnitOwnedTables()) {
    // Insert and update need separate triggers, since an inserted row has no OLD values to check.
    // The six tables give twelve triggers, and OR REPLACE lets a changed condition take effect on
    // the next run.
    out.push_back(OwnerTrigger(t, false));
    out.push_back(OwnerTrigger(t, true));
  }
  return out;
}

std::vector<std::string> UnitStatusTableStatements(const std::string& unitDatabase) {
  // The name comes in unquoted and is quoted once here. DeltaReceiptTableStatements below gets the
  // plain name, not this quoted one.
  const std::string db = QuoteIdentifier(unitDatabase);
  // Both tables are keyed by table_name, with one row per table; RemoveTable deletes from them by
  // that column.
  std::vector<std::string> out = {
      "CREATE DATABASE IF NOT EXISTS " + db + " DEFAULT CHARACTER SET tis620",
      "CREATE TABLE IF NOT EXISTS " + db +
          ".`etl_table_status` (table_name VARCHAR(64) NOT NULL PRIMARY KEY) ENGINE=InnoDB "
          "DEFAULT CHARSET=tis620",
      "CREATE TABLE IF NOT EXISTS " + db +
          ".`etl_table_resume_list` (table_name VARCHAR(64) NOT NULL PRIMARY KEY) "
          "ENGINE=InnoDB DEFAULT CHARSET=tis620",
  };
  // Handled like the shared tables: a new column goes into this list, not into the CREATE above,
  // so that units enrolled earlier get it as well. These columns accept NULL, so rows already
  // there need no value.
  for (const char* column :
       {"total_record_count BIGINT NULL", "send_record_count BIGINT NULL",
        "complete_percent DOUBLE NULL", "change_count INT NULL",
        "full_checksum_local VARCHAR(255) NULL", "full_checksum_remote VARCHAR(255) NULL",
        "last_full_check DATETIME NULL", "last_update DATETIME NULL", "last_complete DATETIME NULL",
        // When an identity check last found the warehouse copy equal to the local rows.
        "proven_identical_at DATETIME NULL", "proven_identical_rows BIGINT NULL",
        // The proven state the two status signatures were read for (a digest of both sides'
        // counts and signatures): while it stays the same they are not read again.
        "status_checksum_basis VARCHAR(64) NULL",
        // Why the table was not synchronized in its last cycle, and when; empty once it was.
        "last_error VARCHAR(255) NULL", "last_error_at DATETIME NULL"}) {
    out.push_back("ALTER TABLE " + db + ".`etl_table_status` ADD COLUMN IF NOT EXISTS " + column);
  }
  // Added last, after the statement that creates the unit's database.
  for (auto& s : DeltaReceiptTableStatements(unitDatabase)) out.push_back(std::move(s));
  return out;
}

}  // namespace tarko::datacenter
