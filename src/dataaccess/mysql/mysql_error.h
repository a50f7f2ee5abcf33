// MySqlError: a server or client-library error with the server's message and code. What an error
// means for a retry is decided here and nowhere else.
#pragma once

#include <stdexcept>
#include <string>

namespace tarko::dataaccess {

enum class MySqlErrorClass {
  Other,
  Deadlock,         // the transaction was rolled back; run it again
  LockWaitTimeout,  // only the statement failed
  ConnectionLost,   // server gone away, lost during a query, cannot connect
  DuplicateKey,
};

// The one classification of server and client error codes.
MySqlErrorClass ClassifyMySqlError(unsigned code);

class MySqlError : public std::runtime_error {
 public:
  MySqlError(const std::string& message, unsigned code, std::string sqlState = {});
  unsigned code() const { return code_; }
  const std::string& sqlState() const { return sqlState_; }
  MySqlErrorClass errorClass() const { return ClassifyMySqlError(code_); }
  bool connectionLost() const { return errorClass() == MySqlErrorClass::ConnectionLost; }

 private:
  unsigned code_;
  std::string sqlState_;
};

}  // namespace tarko::dataaccess
