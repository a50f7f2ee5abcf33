/*
 * Turns numeric server and client-library error codes into the few classes from which MySqlError
 * answers connectionLost() and transient().
 */
#include "dataaccess/mysql/mysql_error.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace tarko::dataaccess {

MySqlError::MySqlError(const std::string& message, unsigned code, std::string sqlState)
    : std::runtime_error(message), code_(code), sqlState_(std::move(sqlState)) {}

MySqlErrorClass ClassifyMySqlError(unsigned code) {
  switch (code) {
    case ER_LOCK_DEADLOCK:
      return MySqlErrorClass::Deadlock;
    case ER_LOCK_WAIT_TIMEOUT:
      return MySqlErrorClass::LockWaitTimeout;
    case ER_DUP_ENTRY:
      return MySqlErrorClass::DuplicateKey;
    // Failing to connect at all shares this class with losing a live session, so connectionLost()
    // and transient() are true for both.
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case ER_NORMAL_SHUTDOWN:
      return MySqlErrorClass::ConnectionLost;
    case ER_UNKNOWN_COM_ERROR:  // a cluster node that has not joined: "WSREP has not yet prepared"
      return MySqlErrorClass::ServerNotReady;
    // An unlisted code makes transient() false, as with a syntax error (1064), so a code worth
    // retrying needs its own case above.
    default:
      return MySqlErrorClass::Other;
  }
}

}  // namespace tarko::dataaccess
