/*
 * Runs small bodies that open a MethodScope and searches the stderr text they produce for Enter
 * and Leave records, to pin down which text the Leave record carries and when an error passing
 * through the scope suppresses it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/diagnostic_log.h"

namespace tarko::diag {
namespace {

// The records written while `body` runs (the log goes to stderr once enabled).
template <typename Body>
std::string RecordsOf(Body body) {
  Enable("method_scope_test");
  ::testing::internal::CaptureStderr();
  // A body may end by throwing std::runtime_error; it is swallowed here so the records can still
  // be read, while other exception types pass through to the test.
  try {
    body();
  } catch (const std::runtime_error&) {
  }
  Flush();
  return ::testing::internal::GetCapturedStderr();
}

TEST(MethodScopeTest, LeaveRecordCarriesTheTextAsItStandsAtTheEnd) {
  const std::string log = RecordsOf([] {
    MethodScope scope("Dispatch : ovst : 3");
    scope.SetText("Dispatch");
  });
  EXPECT_NE(log.find("Enter Dispatch : ovst : 3"), std::string::npos) << log;
  EXPECT_NE(log.find("Leave Dispatch"), std::string::npos) << log;
  // The search above would also match "Leave Dispatch : ovst : 3"; the absent " :" proves that
  // SetText replaced the entry text.
  EXPECT_EQ(log.find("Leave Dispatch :"), std::string::npos) << log;
}

TEST(MethodScopeTest, AnErrorLeavesWithARecordUnlessOnlyReturnsWriteOne) {
  const std::string always = RecordsOf([] {
    MethodScope scope("Always");
    throw std::runtime_error("lost");
  });
  EXPECT_NE(always.find("Leave Always"), std::string::npos) << always;

  const std::string onReturn = RecordsOf([] {
    MethodScope scope("OnReturn", LeaveRecord::OnReturn);
    throw std::runtime_error("lost");
  });
  EXPECT_NE(onReturn.find("Enter OnReturn"), std::string::npos) << onReturn;
  EXPECT_EQ(onReturn.find("Leave OnReturn"), std::string::npos) << onReturn;

  // Begun while another error is in flight (a clean-up of a caller's): still left on return.
  const std::string inHandler = RecordsOf([] {
    try {
      throw std::runtime_error("first");
    } catch (...) {
      // The first error is already caught here and the scope ends normally, so its record is due
      // even under OnReturn.
      MethodScope scope("Cleanup", LeaveRecord::OnReturn);
    }
  });
  EXPECT_NE(inHandler.find("Leave Cleanup"), std::string::npos) << inHandler;
}

}  // namespace
}  // namespace tarko::diag
