/*
 * Opens one MySQL connection from the gateway settings and runs statements on it, turning results
 * into rows of optional text. Construction either yields an open session with its lock timeouts
 * set or throws. QueryValue is built on QueryText, so both treat NULL alike.
 */
#include "datacenter/database/admin_database.h"

#include "dataaccess/mysql/mysql_library.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::datacenter {
namespace {

constexpr int kLockWaitSeconds = 60;

}  // namespace

dataaccess::ConnectionSettings AdminConnectionSettings(const GatewaySettings& settings) {
  // Refused here, before any connection is tried, so the error names the missing setting.
  if (settings.adminUser.empty()) {
    throw SettingsError(MissingSettingText(settings, "mysql.admin_user"));
  }
  dataaccess::ConnectionSettings c;
  c.host = settings.mysqlHost;
  c.port = static_cast<unsigned>(settings.mysqlPort);
  c.unixSocket = settings.mysqlSocket;
  c.user = settings.adminUser;
  c.password = settings.adminPassword;
  c.charset = settings.charset;
  c.compress = false;
  return c;
}

AdminDatabase::AdminDatabase(const GatewaySettings& settings) {
  dataaccess::EnsureMySqlLibrary();
  connection_ = std::make_unique<dataaccess::MySqlConnection>(AdminConnectionSettings(settings));
  connection_->Open();
  // A lock a unit's session holds must not stall an admin command for ever: it fails instead.
  connection_->Execute("SET SESSION lock_wait_timeout = " + std::to_string(kLockWaitSeconds) +
                       ", innodb_lock_wait_timeout = " + std::to_string(kLockWaitSeconds));
}

void AdminDatabase::Execute(std::string_view sql) {
  connection_->Execute(sql);
}

// Runs the statements in order with no transaction of its own. If one throws, the rest are not run
// and the earlier ones are not undone here.
void AdminDatabase::ExecuteAll(const std::vector<std::string>& statements) {
  for (const auto& s : statements) connection_->Execute(s);
}

std::vector<TextRow> AdminDatabase::QueryText(std::string_view sql) {
  const packet::DataPacket result = connection_->Query(sql);
  std::vector<TextRow> rows;
  rows.reserve(result.rowCount());
  for (size_t r = 0; r < result.rowCount(); ++r) {
    TextRow row;
    for (size_t f = 0; f < result.fieldCount(); ++f) {
      // NULL is kept apart from empty text: a row of NULL and 5 becomes nullopt and "5".
      if (result.cellState(r, f) == packet::CellState::Null) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(packet::ValueToText(result.value(r, f)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> AdminDatabase::QueryValue(std::string_view sql) {
  auto rows = QueryText(sql);
  // The whole result has been read by now, so a query that may match many rows should limit
  // itself.
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

}  // namespace tarko::datacenter
