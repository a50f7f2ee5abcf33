/*
 * Sends one query and streams its rows into blocks that share one field description. QueryInBlocks
 * starts the result and has its columns described, then BlockReader fills, measures and hands over
 * the blocks. An unbuffered result occupies the connection until its last row is read, so the
 * result is freed in an inner scope and further results are drained before anything else is sent.
 * Only after that can a result with shortened floats be fetched again through connection.Query.
 */
#include "dataaccess/mysql/blocked_query.h"

#include <mysql.h>

#include <algorithm>
#include <memory>
#include <string>

#include "dataaccess/mysql/binary_result_reader.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/result_reader.h"
#include "dataaccess/mysql/sql_text.h"

namespace tarko::dataaccess {
namespace {

struct FreeResult {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Result = std::unique_ptr<MYSQL_RES, FreeResult>;

class BlockReader {
 public:
  BlockReader(MySqlConnection& connection, size_t largeBytes, const std::function<void()>& onLarge)
      : connection_(connection), largeBytes_(largeBytes), onLarge_(onLarge) {}

  void Read(MYSQL_RES* result, const std::vector<ColumnMapping>& columns,
            packet::BlockedPacket& out) {
    MYSQL* mysql = connection_.handle();
    packet::DataPacket block = NewBlock(out);
    size_t largestRow = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      // The lengths belong to the current row only, and are needed because a value may contain
      // zero bytes.
      const unsigned long* lengths = mysql_fetch_lengths(result);
      const size_t before = block.rowBytes();
      packet::RowWriter writer = block.appendRow();
      for (size_t i = 0; i < columns.size(); ++i) WriteCell(columns[i], row[i], lengths[i], writer);
      writer.finish();
      const size_t rowBytes = block.rowBytes() - before;
      largestRow = std::max(largestRow, rowBytes);
      Check(out.rowBytes() + block.rowBytes());
      // A block is handed over before a row like the largest so far could outgrow it.
      if (block.rowBytes() + largestRow > kResultBlockBytes) {
        out.AppendBlock(std::move(block));
        block = NewBlock(out);
      }
    }
    // A null row means either the end of the result or a failed read; only the error number tells
    // them apart.
    if (mysql_errno(mysql) != 0)
      throw MySqlError(mysql_error(mysql), mysql_errno(mysql), mysql_sqlstate(mysql));
    out.AppendBlock(std::move(block));
  }

 private:
  static packet::DataPacket NewBlock(const packet::BlockedPacket& out) {
    packet::DataPacket block;
    block.fields = out.shape.fields;
    block.reserveBytes(kResultBlockBytes);
    return block;
  }

  void Check(size_t bytes) {
    // The hook comes before the limit test, so it runs first when one row passes both. A limit of
    // 0 means none; with a limit of 1000, 1000 bytes pass and 1001 throw.
    if (onLarge_ && !largeSeen_ && bytes > largeBytes_) {
      largeSeen_ = true;
      onLarge_();
    }
    const size_t limit = connection_.resultLimit();
    if (limit != 0 && bytes > limit) {
      throw MySqlError("The result is larger than the allowed " + std::to_string(limit) + " bytes",
                       0);
    }
  }

  MySqlConnection& connection_;
  size_t largeBytes_;
  const std::function<void()>& onLarge_;
  bool largeSeen_ = false;
};

void DiscardMoreResults(MySqlConnection& connection) {
  MYSQL* mysql = connection.handle();
  while (mysql_more_results(mysql)) {
    // A positive value is an error, 0 means another result is ready. Each one must be taken and
    // freed, or the next command on this connection would be out of sync.
    if (mysql_next_result(mysql) > 0) connection.ThrowLastError();
    Result extra(mysql_use_result(mysql));
  }
}

}  // namespace

packet::BlockedPacket QueryInBlocks(MySqlConnection& connection, std::string_view sql,
                                    size_t largeBytes, const std::function<void()>& onLarge) {
  if (!connection.IsOpen()) connection.ThrowLastError();
  MYSQL* mysql = connection.handle();
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) connection.ThrowLastError();
  packet::BlockedPacket out;
  bool shortFloat = false;
  {
    Result result(mysql_use_result(mysql));
    if (result) {
      try {
        const std::vector<ColumnMapping> columns = DescribeResult(result.get(), out.shape);
        // Shortened floats cost a second run of the query, so only text starting with SELECT
        // qualifies; a CALL, for example, would repeat its writes.
        shortFloat =
            StartsWithKeyword(sql, {"SELECT"}) &&
            HasShortenedFloat(mysql_fetch_fields(result.get()), mysql_num_fields(result.get()));
        if (!shortFloat)
          BlockReader(connection, largeBytes, onLarge).Read(result.get(), columns, out);
      } catch (const MySqlError& e) {
        if (e.connectionLost()) connection.Close();
        throw;
      }
    } else if (mysql_field_count(mysql) != 0) {
      // No result although the statement has columns means that fetching it failed, unlike an
      // UPDATE, which has none.
      connection.ThrowLastError();
    }
  }  // freeing an unread result reads its rows to the end
  DiscardMoreResults(connection);
  if (shortFloat) return packet::AsBlockedPacket(connection.Query(sql));
  return out;
}

}  // namespace tarko::dataaccess
