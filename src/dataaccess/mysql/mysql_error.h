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
  ServerNotReady,   // a cluster node not (yet) serving statements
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
  // Nobody really answered the statement (or only "try again"): the same statement may succeed
  // later. Any other error is the server's answer to it and will be the same next time.
  bool transient() const {
    const MySqlErrorClass c = errorClass();
    return c != MySqlErrorClass::Other && c != MySqlErrorClass::DuplicateKey;
  }

 private:
  unsigned code_;
  std::string sqlState_;
};

}  // namespace tarko::dataaccess
