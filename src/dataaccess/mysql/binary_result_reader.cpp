/*
 * Runs one SQL text as a prepared statement and turns the fetched rows into a packet. QueryBinary
 * creates, prepares and runs the statement; Run describes the columns and binds one buffer to
 * each, and every fetch then overwrites those same buffers before WriteRow copies them out.
 * Numbers enter the row directly, while temporal and byte values go as text through WriteCell.
 * Execute, describe, bind and fetch must keep that order, since the buffers are chosen from the
 * described columns.
 */
#include "dataaccess/mysql/binary_result_reader.h"

#include <cstdio>
#include <memory>
#include <string>

#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/result_reader.h"

namespace tarko::dataaccess {
namespace {

// A FLOAT declared without a scale reports this many decimals (or more); with a scale the
// server writes it with that scale, which its stored value is rounded to.
constexpr unsigned kUnscaledDecimals = 31;
constexpr unsigned kMaxFractionDigits = 6;

struct StatementCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using StatementPtr = std::unique_ptr<MYSQL_STMT, StatementCloser>;

struct ResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

enum class Slot { Integer, Float, Double, Temporal, Bytes };

// Where the client library puts one column's value of the current row.
struct ColumnBuffer {
  Slot slot = Slot::Bytes;
  int64_t integer = 0;
  float single = 0;
  double real = 0;
  MYSQL_TIME time{};
  std::string bytes;
  unsigned long length = 0;
  my_bool isNull = 0;
  my_bool error = 0;
};

bool IsTemporal(enum_field_types t) {
  switch (t) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
      return true;
    default:
      return false;
  }
}

// The codec decides before the column type, so the temporal test is reached only by columns
// without one of the four numeric codecs. Whatever remains is fetched as text bytes.
Slot SlotOf(const ColumnMapping& c, const MYSQL_FIELD& f) {
  if (c.codec == ColumnCodec::Signed || c.codec == ColumnCodec::Unsigned) return Slot::Integer;
  if (c.codec == ColumnCodec::Float32) return Slot::Float;
  if (c.codec == ColumnCodec::Float64) return Slot::Double;
  if (IsTemporal(f.type)) return Slot::Temporal;
  return Slot::Bytes;
}

// The bind keeps addresses inside c, so c must stay where it is until the last row has been
// fetched.
void Bind(MYSQL_BIND& b, ColumnBuffer& c, const ColumnMapping& m) {
  b.is_null = &c.isNull;
  b.error = &c.error;
  b.length = &c.length;
  switch (c.slot) {
    case Slot::Integer:
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      // Signed and unsigned values share this buffer. With is_unsigned set, 18446744073709551615
      // is stored with the bits of -1, and the cast in WriteRow brings the original value back.
      b.buffer = &c.integer;
      b.is_unsigned = m.codec == ColumnCodec::Unsigned;
      return;
    case Slot::Float:
      b.buffer_type = MYSQL_TYPE_FLOAT;
      b.buffer = &c.single;
      return;
    case Slot::Double:
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.real;
      return;
    case Slot::Temporal:
      // Dates, times and timestamps all arrive in one MYSQL_TIME; TemporalText later picks the
      // layout from the field's own type.
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &c.time;
      b.buffer_length = sizeof c.time;
      return;
    case Slot::Bytes:  // fetched per row once its length is known
      b.buffer_type = MYSQL_TYPE_STRING;
      // With no room at all, the row fetch copies nothing and only reports the value's length,
      // which FetchBytes then uses.
      b.buffer = nullptr;
      b.buffer_length = 0;
      return;
  }
}

// The server's own text of a temporal value, as the text protocol writes it.
std::string TemporalText(const MYSQL_TIME& t, const MYSQL_FIELD& f) {
  char buf[64];
  std::string out;
  if (f.type == MYSQL_TYPE_TIME || f.type == MYSQL_TYPE_TIME2) {
    // the client library has already folded whole days into the hours
    std::snprintf(buf, sizeof buf, "%s%02u:%02u:%02u", t.neg ? "-" : "", t.hour, t.minute,
                  t.second);
    out = buf;
  } else {
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", t.year, t.month, t.day);
    out = buf;
    if (f.type == MYSQL_TYPE_DATE || f.type == MYSQL_TYPE_NEWDATE) return out;
    std::snprintf(buf, sizeof buf, " %02u:%02u:%02u", t.hour, t.minute, t.second);
    out += buf;
  }
  // The fraction is printed with six digits and cut to the column's scale: a second_part of 45000
  // gives ".045000", and 3 decimals keep the first 4 characters, ".045". A scale above six adds no
  // fraction.
  if (f.decimals > 0 && f.decimals <= kMaxFractionDigits) {
    std::snprintf(buf, sizeof buf, ".%06lu", t.second_part);
    out.append(buf, f.decimals + 1);
  }
  return out;
}

class BinaryRead {
 public:
  BinaryRead(MySqlConnection& connection, MYSQL_STMT* stmt)
      : connection_(connection), stmt_(stmt) {}

  [[noreturn]] void Fail() {
    // The error is read before reset(), because afterwards there is no statement left to ask.
    MySqlError error(mysql_stmt_error(stmt_.get()), mysql_stmt_errno(stmt_.get()),
                     mysql_stmt_sqlstate(stmt_.get()));
    if (error.connectionLost()) {
      stmt_.reset();
      connection_.Close();
    }
    throw error;
  }

  bool Prepare(std::string_view sql) {
    if (mysql_stmt_prepare(stmt_.get(), sql.data(), sql.size()) == 0) return true;
    // A refused statement returns false so that the caller can fall back to the text protocol. A
    // lost connection would defeat the fallback too, so it is thrown instead.
    if (MySqlError("", mysql_stmt_errno(stmt_.get())).connectionLost()) Fail();
    return false;
  }

  packet::DataPacket Run() {
    packet::DataPacket out;
    if (mysql_stmt_execute(stmt_.get()) != 0) Fail();
    ResultPtr meta(mysql_stmt_result_metadata(stmt_.get()));
    if (!meta) return out;
    columns_ = DescribeResult(meta.get(), out);
    fields_ = mysql_fetch_fields(meta.get());
    BindColumns();
    while (true) {
      int rc = mysql_stmt_fetch(stmt_.get());
      if (rc == MYSQL_NO_DATA) break;
      // Only 1 means failure. MYSQL_DATA_TRUNCATED is let through, because the zero-length byte
      // buffers cause it for ordinary values; WriteRow checks the fixed-size slots itself.
      if (rc == 1) Fail();
      WriteRow(out);
      connection_.CheckResultSize(out);
    }
    return out;
  }

 private:
  void BindColumns() {
    // Both vectors get their final size before Bind takes any address; growing buffers_ later
    // would leave the binds pointing at freed memory.
    buffers_ = std::vector<ColumnBuffer>(columns_.size());
    binds_.assign(columns_.size(), MYSQL_BIND{});
    for (size_t i = 0; i < columns_.size(); ++i) {
      buffers_[i].slot = SlotOf(columns_[i], fields_[i]);
      Bind(binds_[i], buffers_[i], columns_[i]);
    }
    if (mysql_stmt_bind_result(stmt_.get(), binds_.data())) Fail();
  }

  void FetchBytes(unsigned column, ColumnBuffer& c) {
    c.bytes.resize(c.length);
    if (c.length == 0) return;
    // A copy of the bind receives the real buffer, so the bound one keeps its zero length for the
    // next row. For a 70000-byte value, the row fetch set c.length to 70000 and this second call
    // copies the bytes from offset 0. An empty value has already returned above.
    MYSQL_BIND b = binds_[column];
    unsigned long got = 0;
    my_bool error = 0;
    b.buffer = c.bytes.data();
    b.buffer_length = c.length;
    b.length = &got;
    b.error = &error;
    if (mysql_stmt_fetch_column(stmt_.get(), &b, column, 0) != 0) Fail();
  }

  void WriteRow(packet::DataPacket& out) {
    packet::RowWriter row = out.appendRow();
    for (unsigned i = 0; i < columns_.size(); ++i) {
      ColumnBuffer& c = buffers_[i];
      const ColumnMapping& m = columns_[i];
      if (c.isNull) {
        row.setNull();
        continue;
      }
      if (c.error && c.slot != Slot::Bytes)
        throw MySqlError("Field '" + m.desc.name + "': value does not fit its buffer", 0);
      switch (c.slot) {
        case Slot::Integer:
          if (m.codec == ColumnCodec::Unsigned) {
            row.set(static_cast<uint64_t>(c.integer));
          } else {
            row.set(c.integer);
          }
          break;
        case Slot::Float:
          // Widening a float to double is exact, so no digit is lost here.
          row.set(double{c.single});
          break;
        case Slot::Double:
          row.set(c.real);
          break;
        case Slot::Temporal: {
          const std::string text = TemporalText(c.time, fields_[i]);
          WriteCell(m, text.data(), text.size(), row);
          break;
        }
        case Slot::Bytes:
          FetchBytes(i, c);
          WriteCell(m, c.bytes.data(), c.length, row);
          break;
      }
    }
    row.finish();
  }

  MySqlConnection& connection_;
  StatementPtr stmt_;
  std::vector<ColumnMapping> columns_;
  // Points into the metadata that Run holds in a local, so it is valid only while Run is reading
  // rows.
  MYSQL_FIELD* fields_ = nullptr;
  std::vector<ColumnBuffer> buffers_;
  std::vector<MYSQL_BIND> binds_;
};

}  // namespace

// A FLOAT reporting 31 decimals gives true, while FLOAT(7,2) reports 2 and does not count. Other
// column types are ignored, and a count of 0 gives false.
bool HasShortenedFloat(const MYSQL_FIELD* fields, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    if (fields[i].type == MYSQL_TYPE_FLOAT && fields[i].decimals >= kUnscaledDecimals) return true;
  return false;
}

std::optional<packet::DataPacket> QueryBinary(MySqlConnection& connection, std::string_view sql) {
  if (!connection.IsOpen()) connection.ThrowLastError();
  MYSQL_STMT* stmt = mysql_stmt_init(connection.handle());
  if (!stmt) connection.ThrowLastError();
  // From here the reader owns the statement and closes it on every way out, including the nullopt
  // return, so the caller gets the connection back without it.
  BinaryRead read(connection, stmt);
  if (!read.Prepare(sql)) return std::nullopt;
  return read.Run();
}

}  // namespace tarko::dataaccess
