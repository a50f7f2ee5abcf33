// What a failure means for a retry, for datacenter calls and local statements alike; decided here
// and nowhere else.
//   Transient: nobody answered (no connection, refused or reset connection, time-out, HTTP 5xx, a
//   server gone away, a lock wait time-out, a deadlock, a cluster certification failure or a
//   cluster node not ready). The retries of the calls and of the table are for these.
//   Permanent: a server answered with an error of its own (an unknown table or column, an illegal
//   mix of collations, a syntax error, a refused privilege), or the gateway refused the unit.
//   The same call gets the same answer: it is never repeated, and the table's step ends at once.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarko::sync {

enum class FailureClass { Transient, Permanent };

// A permanent failure raised by the engine's own calls: the server's (or gateway's) answer,
// already worded for the status line.
class AnsweredError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // An error a MySQL server answered: its code and its own words beside the worded message.
  AnsweredError(const std::string& message, unsigned serverCode, std::string serverMessage)
      : std::runtime_error(message),
        serverCode_(serverCode),
        serverMessage_(std::move(serverMessage)) {}
  ~AnsweredError() override;
  unsigned serverCode() const { return serverCode_; }  // 0: not a MySQL server's error
  const std::string& serverMessage() const { return serverMessage_; }

 private:
  unsigned serverCode_ = 0;
  std::string serverMessage_;
};

// The gateway refused the unit itself (401 or 403): nothing of this cycle can reach the
// datacenter. The message is the gateway's reason.
class UnitRefusedError : public AnsweredError {
 public:
  using AnsweredError::AnsweredError;
  ~UnitRefusedError() override;
};

FailureClass ClassifyFailure(const std::exception& error);
// For a catch (...) block; an exception of no known kind is transient.
FailureClass ClassifyFailure(const std::exception_ptr& error);
inline bool IsPermanent(const std::exception_ptr& error) {
  return ClassifyFailure(error) == FailureClass::Permanent;
}

// The status text of an answered error: "«table» : «the statement's first words» : «the
// server's message»" (no table part when there is none).
std::string AnsweredErrorText(const std::string& table, const std::string& statement,
                              const std::string& serverMessage);

// The status text of a delta the gateway refused: "Delta to «target table» : «reason»".
std::string DeltaRefusalText(const std::string& providerSql, const std::string& reason);

// Throws UnitRefusedError with the gateway's reason when `error` is the gateway's refusal of the
// caller; returns otherwise.
void RaiseIfUnitRefused(const std::exception& error);

// Rethrows `error` as the engine raises a permanent failure: a refused caller as
// UnitRefusedError with the gateway's reason, any other answer as AnsweredError worded by
// AnsweredErrorText. A transient failure, and an error that is already one of the two, is
// rethrown as it is.
[[noreturn]] void RaiseClassified(const std::exception_ptr& error, const std::string& table,
                                  const std::string& statement);
// The same, for a delta: an answered error is worded by DeltaRefusalText.
[[noreturn]] void RaiseClassifiedDelta(const std::exception_ptr& error,
                                       const std::string& providerSql);

}  // namespace tarko::sync
