/*
 * Prepares a statement once and runs it with new values on each Execute call. Execute builds a
 * bind and a buffer per parameter, BindValue converts the value into the buffer and points the
 * bind at it, and the buffers live until the statement has run. After a lost connection, Fail
 * leaves stmt_ null, and later calls to Execute are refused.
 */
#include "dataaccess/mysql/bound_statement.h"

#include <mysql.h>

#include <cstring>
#include <type_traits>

#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/temporal_text.h"

namespace tarko::dataaccess {
namespace {

// Storage a MYSQL_BIND points into; kept alive until the statement has run.
struct ParamBuffer {
  int64_t i = 0;
  double d = 0;
  signed char b = 0;
  std::string text;
  unsigned long length = 0;
  my_bool isNull = 0;
};

bool IsBinaryBytes(const packet::FieldDesc& f) {
  if (f.kind() != packet::FieldKind::Bytes) return false;
  const packet::Property* sub = f.findProperty("SUBTYPE");
  // Looking back from position 0 can match only at the start, so a subtype beginning with "Text"
  // is text. A byte field without a subtype counts as binary.
  return !(sub && sub->value.rfind("Text", 0) == 0);
}

void BindText(MYSQL_BIND& bind, ParamBuffer& buf, std::string text, enum_field_types type) {
  // The text is moved in before its address is taken, because a short string keeps its characters
  // inside the object itself.
  buf.text = std::move(text);
  buf.length = buf.text.size();
  bind.buffer_type = type;
  bind.buffer = buf.text.data();
  bind.buffer_length = buf.length;
  bind.length = &buf.length;
}

void BindValue(MYSQL_BIND& bind, ParamBuffer& buf, const BoundParam& p) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          buf.isNull = 1;
          bind.buffer_type = MYSQL_TYPE_NULL;
          bind.is_null = &buf.isNull;
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
          // Copying the bits lets one signed field hold both types: 18446744073709551615 is stored
          // as -1, and is_unsigned makes the server read it as the large number again.
          std::memcpy(&buf.i, &v, sizeof v);
          bind.buffer_type = MYSQL_TYPE_LONGLONG;
          bind.buffer = &buf.i;
          bind.is_unsigned = std::is_same_v<T, uint64_t>;
        } else if constexpr (std::is_same_v<T, double>) {
          buf.d = v;
          bind.buffer_type = MYSQL_TYPE_DOUBLE;
          bind.buffer = &buf.d;
        } else if constexpr (std::is_same_v<T, bool>) {
          buf.b = v ? 1 : 0;
          bind.buffer_type = MYSQL_TYPE_TINY;
          bind.buffer = &buf.b;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // This is the only branch that reads p.field, so a string value needs a valid field
          // pointer. A blob is sent as raw bytes, a string as text in the connection's character
          // set.
          BindText(bind, buf, v, IsBinaryBytes(*p.field) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING);
        } else if constexpr (std::is_same_v<T, packet::Decimal>) {
          // Decimals travel as their digits, which avoids rounding through a double.
          BindText(bind, buf, v.text, MYSQL_TYPE_NEWDECIMAL);
        } else if constexpr (std::is_same_v<T, packet::Date>) {
          BindText(bind, buf, MySqlTextFromDate(v), MYSQL_TYPE_STRING);
        } else if constexpr (std::is_same_v<T, packet::Timestamp>) {
          BindText(bind, buf, MySqlTextFromTimestamp(v), MYSQL_TYPE_STRING);
        } else {
          static_assert(std::is_same_v<T, packet::Time>);
          BindText(bind, buf, MySqlTextFromTime(v), MYSQL_TYPE_STRING);
        }
      },
      p.value);
}

}  // namespace

BoundStatement::BoundStatement(MySqlConnection& connection, const std::string& sql)
    : connection_(connection) {
  if (!connection.IsOpen()) connection.ThrowLastError();
  stmt_ = mysql_stmt_init(connection.handle());
  if (!stmt_) connection.ThrowLastError();
  if (mysql_stmt_prepare(stmt_, sql.data(), sql.size()) != 0) Fail();
}

BoundStatement::~BoundStatement() {
  if (stmt_) mysql_stmt_close(stmt_);
}

void BoundStatement::Fail() {
  MySqlError error(mysql_stmt_error(stmt_), mysql_stmt_errno(stmt_), mysql_stmt_sqlstate(stmt_));
  if (error.connectionLost()) {
    mysql_stmt_close(stmt_);
    // The null keeps the destructor from closing the statement a second time.
    stmt_ = nullptr;
    connection_.Close();
  }
  throw error;
}

uint64_t BoundStatement::Execute(const std::vector<BoundParam>& params) {
  if (!stmt_ || !connection_.IsOpen())
    throw MySqlError("MySQL server has gone away", 2006, "HY000");
  // The library reads one bind per marker, so a shorter list would be read past its end.
  if (params.size() != mysql_stmt_param_count(stmt_))
    throw MySqlError("Parameter count does not match the statement", 0);
  std::vector<MYSQL_BIND> binds(params.size());
  // Sized once and never grown, since the binds point into these elements.
  std::vector<ParamBuffer> buffers(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    std::memset(&binds[i], 0, sizeof(MYSQL_BIND));
    try {
      BindValue(binds[i], buffers[i], params[i]);
    } catch (const std::invalid_argument& e) {
      // Handlers such as DeltaApplier::Try catch only MySqlError, so a value that cannot be
      // converted is reported as that type.
      throw MySqlError(e.what(), 0);
    }
  }
  if (!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data())) Fail();
  if (mysql_stmt_execute(stmt_) != 0) Fail();
  // Zero is a normal result here; DeltaApplier takes it to mean that no row was found.
  uint64_t affected = mysql_stmt_affected_rows(stmt_);
  mysql_stmt_free_result(stmt_);
  return affected;
}

}  // namespace tarko::dataaccess
