#include "sync/convergence_dump.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tarko::sync::testing {
namespace {

// Caps only the rows printed per side; the counts in Describe() come from the full lists.
constexpr size_t kShownRows = 5;
constexpr int kColumnReadAttempts = 3;

// The harness's own read of a table's columns is tried a few times before its error ends the run.
std::vector<std::vector<std::string>> ColumnRows(DumpSession& local, const std::string& sql) {
  // Three attempts with 200 ms between them, so a lasting error surfaces after about 400 ms of
  // waiting, with the last attempt's message.
  for (int attempt = 1;; ++attempt) {
    try {
      return local.Rows(sql);
    } catch (const std::runtime_error&) {
      if (attempt == kColumnReadAttempts) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

}  // namespace

DumpSession::DumpSession(const ServerAddress& server, const std::string& database) {
  m_ = mysql_init(nullptr);
  // Has to be set before connecting, since the character set is agreed during the handshake.
  mysql_options(m_, MYSQL_SET_CHARSET_NAME, "binary");
  if (!mysql_real_connect(m_, server.host.c_str(), server.user.c_str(), server.password.c_str(),
                          database.empty() ? nullptr : database.c_str(), server.port, nullptr, 0)) {
    // The message belongs to the handle, so it is copied before the close. The close is needed
    // here because a destructor does not run for a constructor that throws.
    const std::string error = mysql_error(m_);
    mysql_close(m_);
    throw std::runtime_error("connect " + server.host + ":" + std::to_string(server.port) + ": " +
                             error);
  }
}

DumpSession::~DumpSession() {
  mysql_close(m_);
}

void DumpSession::Exec(const std::string& sql) {
  if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(sql.substr(0, 200) + ": " + mysql_error(m_));
  }
  // A result set left unread would make the connection refuse the next statement, so it is fetched
  // and dropped.
  if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
}

std::vector<std::vector<std::string>> DumpSession::Rows(const std::string& sql) {
  if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(sql.substr(0, 200) + ": " + mysql_error(m_));
  }
  std::vector<std::vector<std::string>> out;
  MYSQL_RES* r = mysql_store_result(m_);
  // A statement without a result set gives no rows.
  if (!r) return out;
  const unsigned n = mysql_num_fields(r);
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    // Cells are built by length because they may hold zero bytes; a C string would stop at the
    // first one.
    const unsigned long* len = mysql_fetch_lengths(r);
    std::vector<std::string> cells;
    for (unsigned i = 0; i < n; ++i) cells.push_back(row[i] ? std::string(row[i], len[i]) : "\\N");
    out.push_back(std::move(cells));
  }
  mysql_free_result(r);
  return out;
}

// Returns "\N" both for a NULL and for no row at all, so callers cannot tell the two apart.
std::string DumpSession::Value(const std::string& sql) {
  const auto rows = Rows(sql);
  return rows.empty() || rows[0].empty() ? "\\N" : rows[0][0];
}

std::string DumpSession::Quote(const std::string& bytes) {
  // The client library asks for twice the length plus a terminator, the case where every byte is
  // escaped. O'Neil has 6 bytes, gets a buffer of 13 and is cut back to the 7 bytes written.
  std::string out(bytes.size() * 2 + 1, '\0');
  out.resize(mysql_real_escape_string(m_, out.data(), bytes.data(), bytes.size()));
  return "'" + out + "'";
}

// SHOW COLUMNS, not information_schema: a table the server cannot open is an error here, where
// information_schema leaves it out (it once did on a loaded server, and the dump compared no
// columns at all).
std::vector<std::string> ComparedColumns(DumpSession& local, const std::string& database,
                                         const std::string& table, const std::string& guidColumn) {
  std::vector<std::string> columns;
  for (const auto& row :
       ColumnRows(local, "SHOW COLUMNS FROM `" + table + "` FROM `" + database + "`")) {
    const std::string& name = row[0];
    const std::string& type = row[1];
    const bool compared = type.find("text") == std::string::npos &&
                          type.find("blob") == std::string::npos &&
                          type.find("double") == std::string::npos &&
                          (name.find("guid") == std::string::npos || name == guidColumn);
    if (compared) columns.push_back(name);
  }
  if (columns.empty()) throw std::runtime_error("no columns to compare in " + table);
  return columns;
}

std::vector<std::string> SortedDump(DumpSession& session, const std::string& table,
                                    const std::vector<std::string>& columns) {
  std::string cells;
  // Bytes, so that columns of several character sets can be joined in one text.
  for (const auto& c : columns)
    cells += (cells.empty() ? "QUOTE(CAST(`" : ", QUOTE(CAST(`") + c + "` AS BINARY))";
  std::vector<std::string> lines;
  for (const auto& row : session.Rows("SELECT CONCAT_WS(',', " + cells + ") FROM `" + table + "`"))
    lines.push_back(row[0]);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TableComparison CompareDumps(const std::vector<std::string>& local,
                             const std::vector<std::string>& warehouse) {
  TableComparison c;
  c.localRows = local.size();
  c.warehouseRows = warehouse.size();
  std::vector<std::string> onlyLocal;
  std::vector<std::string> onlyWarehouse;
  // Duplicates count: a line found three times here and twice in the warehouse is listed once. A
  // changed row shows up on both sides, its old form in one list and its new form in the other.
  std::set_difference(local.begin(), local.end(), warehouse.begin(), warehouse.end(),
                      std::back_inserter(onlyLocal));
  std::set_difference(warehouse.begin(), warehouse.end(), local.begin(), local.end(),
                      std::back_inserter(onlyWarehouse));
  c.onlyLocal = std::move(onlyLocal);
  c.onlyWarehouse = std::move(onlyWarehouse);
  return c;
}

std::string TableComparison::Describe(const std::string& table) const {
  std::string text = table + ": " + std::to_string(localRows) + " hospital rows, " +
                     std::to_string(warehouseRows) + " warehouse rows, " +
                     std::to_string(onlyLocal.size()) + " only in the hospital, " +
                     std::to_string(onlyWarehouse.size()) + " only in the warehouse";
  for (size_t i = 0; i < onlyLocal.size() && i < kShownRows; ++i)
    text += "\n  hospital only:  " + onlyLocal[i];
  for (size_t i = 0; i < onlyWarehouse.size() && i < kShownRows; ++i)
    text += "\n  warehouse only: " + onlyWarehouse[i];
  return text;
}

}  // namespace tarko::sync::testing
