/*
 * Pins the class ClassifyMySqlError gives to a set of server (ER_) and client (CR_) error numbers,
 * and checks that a MySqlError built from a text and a code answers by the same classes.
 */
#include <errmsg.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>

#include "dataaccess/mysql/mysql_error.h"

namespace tarko::dataaccess {
namespace {

TEST(MySqlErrorTest, CodesAreClassifiedForRetries) {
  struct Case {
    unsigned code;
    MySqlErrorClass expected;
  };
  // The prefix does not decide the class: ER_CONNECTION_KILLED comes from the server yet counts as
  // ConnectionLost, like the CR_ codes here.
  const Case cases[] = {
      {ER_LOCK_DEADLOCK, MySqlErrorClass::Deadlock},
      {ER_LOCK_WAIT_TIMEOUT, MySqlErrorClass::LockWaitTimeout},
      {CR_SERVER_GONE_ERROR, MySqlErrorClass::ConnectionLost},
      {CR_SERVER_LOST, MySqlErrorClass::ConnectionLost},
      {CR_CONNECTION_ERROR, MySqlErrorClass::ConnectionLost},
      {CR_CONN_HOST_ERROR, MySqlErrorClass::ConnectionLost},
      {ER_CONNECTION_KILLED, MySqlErrorClass::ConnectionLost},
      {ER_UNKNOWN_COM_ERROR, MySqlErrorClass::ServerNotReady},
      {ER_DUP_ENTRY, MySqlErrorClass::DuplicateKey},
      {ER_NO_SUCH_TABLE, MySqlErrorClass::Other},
      {ER_PARSE_ERROR, MySqlErrorClass::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyMySqlError(c.code), c.expected) << c.code;
  // The message must come back exactly as given, with no error number added.
  MySqlError e("Lost connection to server during query", CR_SERVER_LOST);
  EXPECT_TRUE(e.connectionLost());
  EXPECT_STREQ(e.what(), "Lost connection to server during query");
}

}  // namespace
}  // namespace tarko::dataaccess
