// BoundStatement: a prepared statement whose parameters are bound from packet values, converted
// back to what the server stores exactly (the inverse of field_mapping).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataaccess/packet/data_packet.h"

typedef struct st_mysql_stmt MYSQL_STMT;

namespace tarko::dataaccess {

class MySqlConnection;

struct BoundParam {
  const packet::FieldDesc* field;  // decides text or binary for byte values
  packet::Value value;
};

class BoundStatement {
 public:
  BoundStatement(MySqlConnection& connection, const std::string& sql);
  ~BoundStatement();
  BoundStatement(const BoundStatement&) = delete;
  BoundStatement& operator=(const BoundStatement&) = delete;

  // Binds the values in order and runs the statement; returns the affected (found) rows. Throws
  // MySqlError (closing the connection when it was lost).
  uint64_t Execute(const std::vector<BoundParam>& params);

 private:
  [[noreturn]] void Fail();
  MySqlConnection& connection_;
  MYSQL_STMT* stmt_ = nullptr;
};

}  // namespace tarko::dataaccess
