#include "datacenter/database/statement_watchdog.h"

#include <mutex>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_library.h"
#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {
namespace {

constexpr unsigned kUnknownThread = 1094;     // ER_NO_SUCH_THREAD
constexpr unsigned kQueryInterrupted = 1317;  // ER_QUERY_INTERRUPTED (KILL QUERY)
constexpr unsigned kStatementTimeout = 1969;  // ER_STATEMENT_TIMEOUT (max_statement_time)

}  // namespace

StatementWatchdog::Watch& StatementWatchdog::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    End();
    dog_ = other.dog_;
    ticket_ = other.ticket_;
    other.dog_ = nullptr;
  }
  return *this;
}

bool StatementWatchdog::Watch::fired() const {
  return dog_ != nullptr && dog_->Fired(ticket_);
}

void StatementWatchdog::Watch::End() {
  if (dog_) dog_->End(ticket_);
  dog_ = nullptr;
}

StatementWatchdog::StatementWatchdog(const GatewaySettings& settings,
                                     std::chrono::milliseconds limit)
    : settings_(settings), limit_(limit) {
  dataaccess::EnsureMySqlLibrary();
  thread_ = std::thread([this] { Run(); });
}

StatementWatchdog::~StatementWatchdog() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

StatementWatchdog::Watch StatementWatchdog::Start(uint64_t serverThreadId) {
  bool sooner = false;
  uint64_t ticket = 0;
  {
    MutexLock lock(mutex_);
    ticket = nextTicket_++;
    const Clock::time_point deadline = Clock::now() + limit_;
    watched_.emplace(ticket, Entry{serverThreadId, deadline});
    // Deadlines come in order of their start: the thread is woken only when it sleeps without
    // one, not on every call. An early wake-up for an ended call costs one look.
    sooner = deadline < wakeAt_;
    if (sooner) wakeAt_ = deadline;
  }
  if (sooner) wake_.notify_all();
  return Watch(this, ticket);
}

void StatementWatchdog::End(uint64_t ticket) {
  // Taking the lock waits out a KILL in progress, so a session handed back to the pool after
  // this can no longer be stopped on behalf of a call that has ended.
  MutexLock lock(mutex_);
  watched_.erase(ticket);
}

bool StatementWatchdog::Fired(uint64_t ticket) {
  MutexLock lock(mutex_);
  auto it = watched_.find(ticket);
  return it != watched_.end() && it->second.fired;
}

void StatementWatchdog::Run() {
  dataaccess::MySqlThreadScope scope;
  // The condition waits on the mutex itself, so the lock the analysis sees is the one it holds.
  MutexLock lock(mutex_);
  while (!stopping_) {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [ticket, e] : watched_) {
      if (!e.fired && e.deadline < next) next = e.deadline;
    }
    wakeAt_ = next;
    if (next == Clock::time_point::max()) {
      wake_.wait(mutex_);
    } else {
      wake_.wait_until(mutex_, next);
    }
    if (!stopping_) StopOverdue(Clock::now());
  }
  connection_.reset();
}

void StatementWatchdog::StopOverdue(Clock::time_point now) {
  for (auto& [ticket, e] : watched_) {
    if (e.fired || e.deadline > now) continue;
    e.fired = true;
    Kill(e.serverThreadId);
  }
}

void StatementWatchdog::Kill(uint64_t serverThreadId) {
  try {
    if (!connection_ || !connection_->IsOpen()) {
      connection_ =
          std::make_unique<dataaccess::MySqlConnection>(AdminConnectionSettings(settings_));
      connection_->Open();
    }
    connection_->Execute("KILL QUERY " + std::to_string(serverThreadId));
  } catch (const dataaccess::MySqlError& e) {
    // Unknown thread: the statement ended meanwhile. Anything else is worth a line.
    if (e.code() != kUnknownThread) {
      diag::LogError("Cannot stop the overrunning statement of session " +
                     std::to_string(serverThreadId) + ": " + e.what());
    }
  } catch (const SettingsError& e) {
    diag::LogError(std::string("Cannot stop an overrunning statement: ") + e.what());
  }
}

std::string UnitErrorText(const dataaccess::MySqlError& error) {
  if (error.code() == kQueryInterrupted || error.code() == kStatementTimeout) {
    return "Statement stopped: it ran past the gateway's time limit (units.statement_time)";
  }
  return error.what();
}

}  // namespace tarko::datacenter
