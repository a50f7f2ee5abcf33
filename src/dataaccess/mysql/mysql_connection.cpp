/*
 * Owns one client handle and runs SQL on it, turning client errors into MySqlError. A null handle
 * means closed: a lost connection is closed when its error is raised, and later statements fail as
 * "gone away" until Open() succeeds again. Each successful statement reads its results to the end,
 * because the protocol accepts no new command before that. Query() tries the text protocol first
 * and turns to the binary one only for a SELECT with a shortened FLOAT.
 */
#include "dataaccess/mysql/mysql_connection.h"

#include <errmsg.h>
#include <mysql.h>

#include <memory>
#include <optional>

#include "dataaccess/mysql/binary_result_reader.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_library.h"
#include "dataaccess/mysql/result_reader.h"
#include "dataaccess/mysql/sql_text.h"

namespace tarko::dataaccess {
namespace {

// A result must be freed before the next command, on error paths too. unique_ptr skips the deleter
// for null, which is what a statement without rows yields.
struct ResultDeleter {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// Zero leaves the option unset, so the library's default stays in force.
void SetTimeout(MYSQL* m, mysql_option option, unsigned seconds) {
  if (seconds > 0) mysql_options(m, option, &seconds);
}

// The client library names the host but not always the port; an operator who gave a wrong port
// needs both to see it.
std::string ConnectErrorText(const char* error, const ConnectionSettings& s) {
  std::string text = error;
  if (!s.unixSocket.empty()) return text + " (socket " + s.unixSocket + ")";
  // An empty host and port 0 are shown as what the client falls back to: "(server localhost, port
  // 3306)".
  const std::string host = s.host.empty() ? "localhost" : s.host;
  return text + " (server " + host + ", port " + std::to_string(s.port == 0 ? 3306 : s.port) + ")";
}

}  // namespace

MySqlConnection::MySqlConnection(ConnectionSettings settings) : settings_(std::move(settings)) {}

MySqlConnection::~MySqlConnection() {
  Close();
}

// Does nothing when already open. The member handle is set only after the connect succeeds, so a
// failed attempt leaves the object closed and Open() can be called again.
void MySqlConnection::Open() {
  if (mysql_) return;
  thread_local MySqlThreadScope threadScope;
  MYSQL* m = mysql_init(nullptr);
  if (!m) throw MySqlError("Out of memory for a MySQL connection", 0);
  my_bool off = 0;
  // A silent reconnect would drop the open transaction, session settings and prepared statements
  // without the caller noticing.
  mysql_options(m, MYSQL_OPT_RECONNECT, &off);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, settings_.charset.c_str());
  if (settings_.compress) mysql_options(m, MYSQL_OPT_COMPRESS, nullptr);
  SetTimeout(m, MYSQL_OPT_CONNECT_TIMEOUT, settings_.connectTimeoutSeconds);
  SetTimeout(m, MYSQL_OPT_READ_TIMEOUT, settings_.readTimeoutSeconds);
  SetTimeout(m, MYSQL_OPT_WRITE_TIMEOUT, settings_.writeTimeoutSeconds);
  // Found rows, not changed rows: an update that locates its row but changes nothing succeeded.
  unsigned long flags = CLIENT_FOUND_ROWS;
  const char* socket = settings_.unixSocket.empty() ? nullptr : settings_.unixSocket.c_str();
  const char* db = settings_.database.empty() ? nullptr : settings_.database.c_str();
  if (!mysql_real_connect(m, settings_.host.c_str(), settings_.user.c_str(),
                          settings_.password.c_str(), db, settings_.port, socket, flags)) {
    // The error is built before mysql_close, since its text and codes are read from the handle.
    MySqlError error(ConnectErrorText(mysql_error(m), settings_), mysql_errno(m),
                     mysql_sqlstate(m));
    mysql_close(m);
    throw error;
  }
  mysql_ = m;
}

void MySqlConnection::Close() noexcept {
  if (mysql_) mysql_close(mysql_);
  mysql_ = nullptr;
}

void MySqlConnection::RequireOpen() const {
  if (!mysql_) throw MySqlError("MySQL server has gone away", CR_SERVER_GONE_ERROR);
}

// Also usable with no handle, when it reports the server as gone. The error is taken from the
// handle before Close() can free it.
void MySqlConnection::ThrowLastError() {
  MySqlError error(mysql_ ? mysql_error(mysql_) : "MySQL server has gone away",
                   mysql_ ? mysql_errno(mysql_) : CR_SERVER_GONE_ERROR,
                   mysql_ ? mysql_sqlstate(mysql_) : "HY000");
  if (error.connectionLost()) Close();
  throw error;
}

void MySqlConnection::RunQuery(std::string_view sql) {
  RequireOpen();
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) ThrowLastError();
}

void MySqlConnection::DiscardMoreResults() {
  // mysql_next_result gives 0 for another result, -1 for none and a positive number for an error.
  // Each extra result is freed at the end of its turn, which reads off its rows.
  while (mysql_more_results(mysql_)) {
    if (mysql_next_result(mysql_) > 0) ThrowLastError();
    ResultPtr extra(mysql_use_result(mysql_));
  }
}

uint64_t MySqlConnection::Execute(std::string_view sql) {
  RunQuery(sql);
  uint64_t affected = 0;
  {
    ResultPtr result(mysql_use_result(mysql_));
    // No result but a nonzero field count means that rows were due and fetching them failed; a
    // plain update has a field count of 0.
    if (!result && mysql_field_count(mysql_) != 0) ThrowLastError();
    // Read before the remaining results are discarded, as moving to the next one replaces the
    // count. Only the first statement of a batch is counted, and one that returns rows gives 0.
    if (!result) affected = mysql_affected_rows(mysql_);
  }
  DiscardMoreResults();
  return affected;
}

packet::DataPacket MySqlConnection::Query(std::string_view sql) {
  // A select whose result holds an unscaled FLOAT is read again through the binary protocol,
  // which keeps every digit of the float; other statements are not run a second time.
  largeResultSeen_ = false;
  const bool mayReread = StartsWithKeyword(sql, {"SELECT"});
  bool shortFloat = false;
  packet::DataPacket out = QueryText(sql, mayReread, shortFloat);
  if (!shortFloat) return out;
  // The first pass stopped before reading rows. When the server cannot prepare the statement, a
  // second text pass accepts the shortened floats.
  if (std::optional<packet::DataPacket> exact = QueryBinary(*this, sql)) return std::move(*exact);
  return QueryText(sql, false, shortFloat);
}

packet::DataPacket MySqlConnection::QueryText(std::string_view sql, bool stopAtShortFloat,
                                              bool& stopped) {
  RunQuery(sql);
  packet::DataPacket out;
  stopped = false;
  {
    ResultPtr result(mysql_use_result(mysql_));
    if (result) {
      try {
        std::vector<ColumnMapping> columns = DescribeResult(result.get(), out);
        // The column descriptions arrive before the rows, so the choice is made without converting
        // any row; a stopped result holds fields only.
        stopped = stopAtShortFloat && HasShortenedFloat(mysql_fetch_fields(result.get()),
                                                        mysql_num_fields(result.get()));
        if (!stopped) {
          ReadResultRows(mysql_, result.get(), columns, out,
                         [this](const packet::DataPacket& p) { CheckResultSize(p); });
        }
      } catch (const MySqlError& e) {
        if (e.connectionLost()) Close();
        throw;
      }
    } else if (mysql_field_count(mysql_) != 0) {
      ThrowLastError();
    }
  }  // freeing an unread result reads its rows to the end
  DiscardMoreResults();
  return out;
}

void MySqlConnection::SetLargeResultHook(size_t bytes, std::function<void()> hook) {
  largeResultBytes_ = bytes;
  largeResultHook_ = std::move(hook);
}

// The hook runs at most once per Query(), and only above its threshold, not at it. It comes before
// the limit check, so it still runs for a result that the limit then rejects.
void MySqlConnection::CheckResultSize(const packet::DataPacket& out) {
  if (largeResultHook_ && !largeResultSeen_ && out.rowBytes() > largeResultBytes_) {
    largeResultSeen_ = true;
    largeResultHook_();
  }
  RequireWithinResultLimit(out, resultLimit_);
}

uint64_t MySqlConnection::ServerThreadId() const {
  return mysql_ ? mysql_thread_id(mysql_) : 0;
}

// Needs an open connection, because escaping follows the connection's character set.
std::string MySqlConnection::QuoteString(std::string_view value) const {
  RequireOpen();
  // Room for the opening quote, two bytes per input byte and the terminating NUL that the library
  // writes. For it's (4 bytes) the buffer is 11; escaping gives n = 5, the resize to 6 drops the
  // NUL and the unused tail, and the closing quote makes 7.
  std::string out(value.size() * 2 + 3, '\0');
  out[0] = '\'';
  unsigned long n = mysql_real_escape_string(mysql_, out.data() + 1, value.data(), value.size());
  out.resize(n + 1);
  out.push_back('\'');
  return out;
}

}  // namespace tarko::dataaccess
