// The one classification of failures: what is retried and what is the server's answer.
#include "sync/failure_class.h"

#include <errmsg.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>

#include <stdexcept>

#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/remote/transport_error.h"
#include "sync/concurrent_pair.h"

namespace tarko::sync {
namespace {

using dataaccess::MySqlError;

// Takes the error by value under its own type, since make_exception_ptr stores a copy of the
// static type: passing a base class reference would slice off the class that the classification
// depends on.
template <typename E>
std::exception_ptr PtrOf(E error) {
  return std::make_exception_ptr(std::move(error));
}

// Each row pairs an error with the class it must get. The same kind of message can arrive by
// several routes: an unknown column is permanent both as a MySqlError and as the gateway's
// RemoteError. An answer from the server is not enough to be permanent, as deadlocks and lock
// time-outs are worth another try, and an error of no known kind falls on the transient side.
TEST(FailureClassTest, NoAnswerIsTransientAndAnAnswerIsPermanent) {
  const struct {
    const char* what;
    std::exception_ptr error;
    FailureClass expected;
  } cases[] = {
      {"no answer", PtrOf(remote::TransportError("Operation timed out")), FailureClass::Transient},
      {"HTTP 503", PtrOf(remote::TransportError("HTTP 503: database unavailable")),
       FailureClass::Transient},
      {"server gone away", PtrOf(MySqlError("MySQL server has gone away", CR_SERVER_GONE_ERROR)),
       FailureClass::Transient},
      {"connection refused", PtrOf(MySqlError("Can't connect", CR_CONN_HOST_ERROR)),
       FailureClass::Transient},
      {"lost connection", PtrOf(MySqlError("Lost connection", CR_SERVER_LOST)),
       FailureClass::Transient},
      {"deadlock or certification failure", PtrOf(MySqlError("Deadlock found", ER_LOCK_DEADLOCK)),
       FailureClass::Transient},
      {"lock wait time-out", PtrOf(MySqlError("Lock wait timeout", ER_LOCK_WAIT_TIMEOUT)),
       FailureClass::Transient},
      {"cluster node not ready",
       PtrOf(
           MySqlError("WSREP has not yet prepared node for application use", ER_UNKNOWN_COM_ERROR)),
       FailureClass::Transient},
      {"an error of no known kind", PtrOf(std::runtime_error("No data packet returned")),
       FailureClass::Transient},
      {"unknown table", PtrOf(MySqlError("Table 'dw_1.patient' doesn't exist", ER_NO_SUCH_TABLE)),
       FailureClass::Permanent},
      {"unknown column", PtrOf(MySqlError("Unknown column 'wdx_guid'", ER_BAD_FIELD_ERROR)),
       FailureClass::Permanent},
      {"illegal mix of collations",
       PtrOf(MySqlError("Illegal mix of collations", ER_CANT_AGGREGATE_NCOLLATIONS)),
       FailureClass::Permanent},
      {"syntax error", PtrOf(MySqlError("You have an error in your SQL syntax", ER_PARSE_ERROR)),
       FailureClass::Permanent},
      {"refused privilege", PtrOf(MySqlError("SUPER privilege", ER_SPECIFIC_ACCESS_DENIED_ERROR)),
       FailureClass::Permanent},
      {"a full table", PtrOf(MySqlError("The table 'x' is full", ER_RECORD_FILE_FULL)),
       FailureClass::Permanent},
      {"the gateway's exception answer", PtrOf(remote::RemoteError("Unknown column 'x'")),
       FailureClass::Permanent},
      {"a refused unit (401, 403)",
       PtrOf(remote::AccessRefusedError("HTTP 401: unit not enrolled")), FailureClass::Permanent},
      {"an answered error of the engine", PtrOf(AnsweredError("t : select 1 : no")),
       FailureClass::Permanent},
      {"a refused unit of the engine", PtrOf(UnitRefusedError("HTTP 403: foreign unit")),
       FailureClass::Permanent},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyFailure(c.error), c.expected) << c.what;
  // The last two inputs hold no std::exception at all: a thrown int and an empty pointer. Both
  // count as transient. Rethrowing an empty exception_ptr is undefined behaviour, so the
  // classifier has to handle it before any rethrow.
  EXPECT_EQ(ClassifyFailure(std::make_exception_ptr(42)), FailureClass::Transient);
  EXPECT_EQ(ClassifyFailure(std::exception_ptr()), FailureClass::Transient);
}

TEST(FailureClassTest, RaisedAsTheEngineRaisesThem) {
  try {
    // The statement is untidy on purpose: the raised text joins table, statement and reason with "
    // : ", squeezes runs of blanks and line breaks into one space, and replaces everything after
    // "where" with "...". So "select   x,\n y from ovst where vn = 1 and hn = 2" becomes "select
    // x, y from ovst where ...", and the values of the condition stay out of the message.
    RaiseClassified(PtrOf(MySqlError("Unknown column 'x' in 'field list'", ER_BAD_FIELD_ERROR)),
                    "ovst", "select   x,\n y from ovst where vn = 1 and hn = 2");
    ADD_FAILURE() << "nothing raised";
  } catch (const AnsweredError& e) {
    EXPECT_STREQ(e.what(),
                 "ovst : select x, y from ovst where ... : Unknown column 'x' in 'field list'");
  }
  // A refused unit is permanent too but keeps a type of its own, so callers can tell it from an
  // answer about one table.
  EXPECT_THROW(RaiseClassified(PtrOf(remote::AccessRefusedError("HTTP 401: unit secret mismatch")),
                               "ovst", "select 1"),
               UnitRefusedError);
  // A transient failure stays what it was, for the retries.
  EXPECT_THROW(RaiseClassified(PtrOf(remote::TransportError("reset")), "ovst", "select 1"),
               remote::TransportError);
  try {
    // For a delta only the table name is taken from the select, here lab_order; the statement and
    // its condition are left out, and the gateway's text follows unchanged.
    RaiseClassifiedDelta(PtrOf(remote::RemoteError("3 row(s) not applied at the datacenter : The "
                                                   "table 'lab_order' is full")),
                         "select * from lab_order where vn = '1'");
  } catch (const AnsweredError& e) {
    EXPECT_STREQ(e.what(),
                 "Delta to lab_order : 3 row(s) not applied at the datacenter : The table "
                 "'lab_order' is full");
  }
}

// The remote side of a pair failing after the local side succeeded (a stop during a stalled
// answer) is the error that comes out, not a fault of the pair itself.
TEST(ConcurrentPairTest, TheRemoteSidesErrorComesOutAfterTheLocalSideSucceeded) {
  try {
    RunConcurrently([] { return 1; },
                    []() -> int { throw std::runtime_error("Terminated ... !!!"); });
    ADD_FAILURE() << "nothing raised";
  } catch (const std::future_error& e) {
    ADD_FAILURE() << "the pair's own fault: " << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Terminated ... !!!");
  }
  // When both sides fail, the local error is the one that comes out, whichever side finishes
  // first.
  EXPECT_THROW(RunConcurrently([]() -> int { throw std::logic_error("local"); },
                               []() -> int { throw std::runtime_error("remote"); }),
               std::logic_error);
  // The result keeps the argument order, local first and remote second.
  EXPECT_EQ(RunConcurrently([] { return 1; }, [] { return 2; }), std::make_pair(1, 2));
}

}  // namespace
}  // namespace tarko::sync
