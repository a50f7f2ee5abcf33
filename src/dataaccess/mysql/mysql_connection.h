// MySqlConnection: one connection to a MySQL/MariaDB server, used by one thread at a time. Open
// it in the thread that uses it. An error that loses the connection closes it, so IsOpen() tells
// the caller to reconnect; automatic reconnection of the client library stays off because it
// would silently drop session settings and transactions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/packet/data_packet.h"

typedef struct st_mysql MYSQL;

namespace tarko::dataaccess {

class MySqlConnection {
 public:
  explicit MySqlConnection(ConnectionSettings settings);
  ~MySqlConnection();
  MySqlConnection(const MySqlConnection&) = delete;
  MySqlConnection& operator=(const MySqlConnection&) = delete;

  // Connects; throws MySqlError with the client library's message when that fails.
  void Open();
  void Close() noexcept;
  bool IsOpen() const { return mysql_ != nullptr; }

  // Runs a statement and discards any result; returns the affected (found) rows.
  uint64_t Execute(std::string_view sql);
  // Runs a statement and returns its whole result as a packet (no fields when it has none).
  // A select whose result holds a FLOAT without a scale runs twice: the text protocol shortens
  // such floats, so the rows are read through the binary protocol instead.
  packet::DataPacket Query(std::string_view sql);

  // Largest result Query may hold, in bytes of its rows (0, the default: no limit). Past it
  // Query throws MySqlError; the rest of the result is read off the wire but not kept.
  void SetResultLimit(size_t bytes) { resultLimit_ = bytes; }
  size_t resultLimit() const { return resultLimit_; }

  // Called once per Query when its rows pass `bytes` (it may throw, which ends Query as the
  // result limit does); an empty hook removes it. For callers that bound what many large results
  // held at once may cost.
  void SetLargeResultHook(size_t bytes, std::function<void()> hook);
  // Throws past the result limit and runs the large-result hook when due; for the result readers.
  void CheckResultSize(const packet::DataPacket& out);

  // The server's id of this session (0 when closed).
  uint64_t ServerThreadId() const;
  // Quotes bytes as a string literal for this connection's character set.
  std::string QuoteString(std::string_view value) const;

  const ConnectionSettings& settings() const { return settings_; }
  MYSQL* handle() const { return mysql_; }
  // Builds the error of the last failed call, closing the connection when it was lost.
  [[noreturn]] void ThrowLastError();

 private:
  void RequireOpen() const;
  void RunQuery(std::string_view sql);
  void DiscardMoreResults();
  // Reads the result by the text protocol; with stopAtShortFloat, a result holding an unscaled
  // FLOAT is discarded unread and `stopped` is set.
  packet::DataPacket QueryText(std::string_view sql, bool stopAtShortFloat, bool& stopped);

  ConnectionSettings settings_;
  MYSQL* mysql_ = nullptr;
  size_t resultLimit_ = 0;
  size_t largeResultBytes_ = 0;
  std::function<void()> largeResultHook_;
  bool largeResultSeen_ = false;  // in the running Query
};

}  // namespace tarko::dataaccess
