/*
 * Gives worker threads a lazily opened MySQL connection and statements that survive deadlocks.
 * OpenMasterConnection creates the connection object, and the first statement run through
 * ExecMasterSQL opens it. ExecMasterSQL handles retries, termination and logging around
 * RunMasterStatement, which does one attempt; GetMasterValue reduces its packet to a single value.
 * Termination is reported as an empty result, not as an error.
 */
#include "workerbase/wardex_base_thread.h"

#include <chrono>
#include <exception>

#include "common/data_folder.h"
#include "common/diagnostic_log.h"
#include "common/local_time_text.h"
#include "common/retry_policy.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/sql_text.h"
#include "platform/process.h"

namespace tarko::workerbase {
namespace {

// Accepts both separators, so "C:\app\agent.exe" and "/opt/agent.exe" both give "agent.exe"; a
// path without one is returned whole.
std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ThreadLogTimeText() {
  // Dots replace the colons of the time, which Windows doesn't allow in file names.
  return LocalTimeText(std::chrono::system_clock::now(), '.');
}

TWardexBaseThread::TWardexBaseThread(std::optional<dataaccess::ConnectionSettings> ZC)
    : WorkerThread("TWardexBaseThread") {
  // Without settings the fields keep their defaults: empty texts and port 3306.
  if (ZC) {
    FMHost = ZC->host;
    FMDatabase = ZC->database;
    FMUser = ZC->user;
    FMPassword = ZC->password;
    FMPort = ZC->port > 0 ? static_cast<int32_t>(ZC->port) : 3306;
  }
  try {
    // Set first, so the folder survives if building the log file name fails.
    FApplicationDataPath = ApplicationDataFolder();
    FThreadLogFileName = FApplicationDataPath + "/" + FileNameOf(platform::ExecutablePath()) + "-" +
                         ThreadLogTimeText() + "-log.txt";
  } catch (...) {
    // no documents folder: the names stay as far as they got
  }
}

TWardexBaseThread::~TWardexBaseThread() {
  RequireStopped();  // Execute() may still use the master connection
  CloseMasterConnection();
}

// Reads the public fields when the connection is created, so a subclass may change them until
// then. FMPort is signed and open to change, hence the second check: 0 or -1 becomes 3306.
dataaccess::ConnectionSettings TWardexBaseThread::MasterSettings() const {
  dataaccess::ConnectionSettings s;
  s.host = FMHost;
  s.database = FMDatabase;
  s.user = FMUser;
  s.password = FMPassword;
  s.port = FMPort > 0 ? static_cast<unsigned>(FMPort) : 3306;
  return s;
}

void TWardexBaseThread::OpenMasterConnection() {
  FMasterConnection = std::make_unique<dataaccess::MySqlConnection>(MasterSettings());
  try {
    packet::Value v = GetMasterValue("select hospitalcode from opdconfig");
    // Only a string value is taken; null or a number leaves the previous code in place.
    if (const auto* text = std::get_if<std::string>(&v)) FHospitalCode = *text;
  } catch (const std::exception&) {
    // no hospital code: callers handle the empty value
  }
}

// Later statements throw "not open" until OpenMasterConnection is called again.
void TWardexBaseThread::CloseMasterConnection() noexcept {
  FMasterConnection.reset();
}

std::optional<packet::DataPacket> TWardexBaseThread::ExecMasterSQL(const std::string& S) {
  if (Terminated()) return std::nullopt;
  // Keeps the caller's text, before quotes are replaced; a call refused for termination leaves the
  // previous text.
  FLastSQL = S;
  const bool dataChanging = dataaccess::IsMasterDataChangingStatement(S);
  const std::string statement = dataaccess::ReplaceDoubleQuotes(S);
  std::optional<packet::DataPacket> result;
  std::exception_ptr deadlock;
  RetryPolicy deadlockRetry(FDeadlockAttempts, FDeadlockPauseMs);
  deadlockRetry.PauseWith([this](int ms) { SleepUnlessTerminated(ms); }).StopWhen([this] {
    return Terminated();
  });
  try {
    const bool done = deadlockRetry.Run([&] {
      try {
        result = RunMasterStatement(statement, dataChanging);
        return AttemptOutcome::Done;
      } catch (const dataaccess::MySqlError& e) {
        // Other errors leave the retry loop at once and reach the outer catch, which logs them.
        if (e.errorClass() != dataaccess::MySqlErrorClass::Deadlock) throw;
        deadlock = std::current_exception();
        return AttemptOutcome::RetryAfterPause;
      }
    });
    if (done) return result;
    // Tested before rethrowing, so a deadlock loop cut short by termination ends quietly.
    if (Terminated()) return std::nullopt;
    // Thrown inside the outer try on purpose: the last deadlock is logged there like any other SQL
    // error.
    std::rethrow_exception(deadlock);
  } catch (const dataaccess::MySqlError& e) {
    diag::LogError(std::string("SQL Error : ") + e.what());
    diag::LogError("SQL : " + S);
    throw;
  }
}

std::optional<packet::DataPacket> TWardexBaseThread::RunMasterStatement(
    const std::string& statement, bool dataChanging) {
  if (!FMasterConnection) throw dataaccess::MySqlError("The master connection is not open", 0);
  if (!FMasterConnection->IsOpen()) FMasterConnection->Open();
  // Read again for each statement, because a reopened connection gets a new server thread id.
  FCurrentMySQLThreadID = static_cast<uint32_t>(FMasterConnection->ServerThreadId());
  if (dataChanging) {
    FMasterConnection->Execute(statement);
    return std::nullopt;
  }
  return FMasterConnection->Query(statement);
}

// Also null for a data-changing statement, which is executed but yields no packet.
packet::Value TWardexBaseThread::GetMasterValue(const std::string& S) {
  if (Terminated()) return packet::Value{};
  std::optional<packet::DataPacket> p = ExecMasterSQL(S);
  return p ? packet::FirstValue(*p) : packet::Value{};
}

}  // namespace tarko::workerbase
