#include "sync/tarko_dw_sync_thread.h"

#include <chrono>

#include "common/currency_text.h"
#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/rtc_client.h"
#include "platform/clock.h"
#include "status/status_list.h"
#include "sync/cycle_timing.h"
#include "sync/failure_class.h"

namespace tarko::sync {
namespace {

constexpr int kPassMs = 1000;

// Monotonic, so a change of the machine's clock cannot stretch or shorten a wait; only the
// difference between two readings means anything.
int64_t NowMs() {
  return static_cast<int64_t>(platform::MonotonicMilliseconds());
}

}  // namespace

TTarkoDWSyncThread::TTarkoDWSyncThread(const dataaccess::ConnectionSettings& local,
                                       StatusView* statusView,
                                       remote::DataSnapConnection* sqlConnection)
    : WorkerThread("TTarkoDWSyncThread"),
      FMdatabase(local.database),
      MyConnection_(std::make_unique<dataaccess::MySqlConnection>(local)),
      RtcClient_(std::make_unique<remote::RtcClient>()),
      FSQLConnection(sqlConnection),
      FListView(statusView) {
  RtcClient_->Http().SetAbortCheck([this] { return Terminated(); });
}

TTarkoDWSyncThread::TTarkoDWSyncThread(const SyncThreadSettings& settings)
    : TTarkoDWSyncThread(settings.local, settings.statusView, settings.sqlConnection) {
  FUnitSecret = settings.unitSecret;
  FDatacenterSecureKey = settings.datacenterSecureKey;
  FCaFile = settings.caFile;
  FConfigureBaseClient = settings.configureBaseClient;
  FAgentProgressBar = settings.progressBar;
  // The hooks get the thread as an argument and capture nothing, so they act on whichever thread
  // runs them.
  FCycleTableWork.guidCleanup = [](TTarkoDWSyncThread& t) { t.RenewTableGUIDs(); };
  FCycleTableWork.runTableSynchronization = [](TTarkoDWSyncThread& t) {
    t.RunTableSynchronization();
  };
}

// Others derive from this class, so by now their members are gone: the owner (or the thread
// itself, when it frees itself) has stopped it already.
TTarkoDWSyncThread::~TTarkoDWSyncThread() {
  RequireStopped();
}

void TTarkoDWSyncThread::ShowStatus(const std::string& kind, const std::string& text) {
  if (FMuteListView || !FListView) return;
  ReleaseLine();  // a new line leaves the held one in view
  FLastListItem = FListView->AddStatusLine(
      StatusLine{status::FormatStatusTime(std::chrono::system_clock::now()), kind, text});
}

void TTarkoDWSyncThread::LogStatus(const std::string& kind, const std::string& text) noexcept {
  try {
    // With no line added yet there is nothing to rewrite, and the text is dropped.
    if (!FListView || FLastListItem == 0) return;
    // Shown now or by the line's timer: an error there must not escape either.
    FHeldLine.Rewrite([view = FListView, id = FLastListItem, kind, text]() noexcept {
      // The time is read when the line is drawn, so a rewrite held for three seconds shows the
      // later time. The id and texts are copies because the caller's strings may be gone by then.
      try {
        view->RewriteStatusLine(
            id, StatusLine{status::FormatStatusTime(std::chrono::system_clock::now()), kind, text});
      } catch (...) {
      }
    });
  } catch (...) {
    // a status line is never worth an error of the operation that reports it
  }
}

void TTarkoDWSyncThread::HoldLine(int Milliseconds) {
  if (FListView && FListView->KeepsEveryRewrite()) return;  // a log replaces no line
  FHeldLine.Hold(std::chrono::milliseconds(Milliseconds));
}

void TTarkoDWSyncThread::ReleaseLine() {
  FHeldLine.Release();
}

void TTarkoDWSyncThread::LogTableStatus(const std::string& text) noexcept {
  // Joining the strings can throw before LogStatus is entered, and an exception leaving a noexcept
  // method would end the program.
  try {
    LogStatus("I", CurrentDWTableName + ":" + text);
  } catch (...) {
  }
}

void TTarkoDWSyncThread::UpdateProgressBar() {
  if (FAgentProgressBar)
    FAgentProgressBar->UpdateProgressBar({FCurrentProgress, FTotalProgress, FProgressBarVisible});
}

void TTarkoDWSyncThread::HideProgressBar() noexcept {
  FProgressBarVisible = false;
  try {
    UpdateProgressBar();
  } catch (...) {
  }
}

std::string TTarkoDWSyncThread::LastCycleError() const {
  MutexLock lock(FCycleErrorMutex);
  return FLastCycleError;
}

void TTarkoDWSyncThread::SetCycleOutcome(CycleOutcome outcome, const std::string& error) {
  {
    MutexLock lock(FCycleErrorMutex);
    FLastCycleError = error;
  }
  FLastCycleOutcome = outcome;
}

bool TTarkoDWSyncThread::DatacenterReachable() {
  try {
    if (FUseDatacenterXELibrary) {
      if (FSQLConnection) FSQLConnection->Open();
    } else {
      RtcClient_->Http().Probe();
    }
    return true;
  } catch (const std::exception& e) {
    // Recorded here because callers rely on it: RunPreconditions reads the text back, and Execute
    // leaves this outcome standing instead of Failed.
    SetCycleOutcome(CycleOutcome::DatacenterUnreachable, e.what());
    return false;
  }
}

// The five precondition steps, stopping at the first that says no.
CycleOutcome TTarkoDWSyncThread::RunPreconditions(std::string& reason) {
  RequireHospitalTables();
  if (!PrepareDatacenterSession()) {
    reason = "No datacenter address or port configured";
    return CycleOutcome::SessionIncomplete;
  }
  if (FRunOnce && !DatacenterReachable()) {
    reason = LastCycleError();
    return CycleOutcome::DatacenterUnreachable;
  }
  InspectLocalServer();
  LoadDatacenterConfiguration();
  if (!CheckDatacenterAccess()) {
    reason = "Access denied for " + FHospitalCode;
    FAccessRetryDelayMs = NextAccessRetryDelay(FAccessRetryDelayMs);
    return CycleOutcome::AccessRefused;
  }
  FAccessRetryDelayMs = 0;
  if (!ClaimAgentLock()) {
    reason = "Agent was running on another computer";
    return CycleOutcome::AgentLockHeld;
  }
  return CycleOutcome::Completed;
}

void TTarkoDWSyncThread::RunTables() {
  fbegintime = LocalNowTimestamp();
  WriteETLBeginTime();
  if (FCycleTableWork.guidCleanup) FCycleTableWork.guidCleanup(*this);
  FProgressBarVisible = true;
  FCurrentProgress = 0;
  FTotalProgress = static_cast<int32_t>(FDWTableSyncListCDS.recordCount());
  try {
    UpdateProgressBar();
  } catch (...) {
  }
  try {
    CopyDatacenterAnnouncement();
  } catch (...) {
  }
  if (FCycleTableWork.runTableSynchronization) FCycleTableWork.runTableSynchronization(*this);
  fendtime = LocalNowTimestamp();
  if (Terminated()) throw std::runtime_error("Terminated ... !!!");
  const std::vector<TableFailure> failed = TablesNotSynchronized();
  if (!failed.empty()) {
    std::string names;
    for (const auto& f : failed) names += (names.empty() ? "" : ", ") + f.table;
    ShowStatus("E", "Tables not synchronized in this cycle : " + names);
  }
  WriteETLRunSummary();
}

// One cycle attempt: the precondition chain, and the run when every step
// agrees.
void TTarkoDWSyncThread::RunCycle() {
  diag::MethodScope scope("RunCycle");
  std::string reason;
  CycleOutcome outcome = CycleOutcome::Completed;
  FTableOutcomes->Begin({});
  bool unitRefused = false;
  try {
    outcome = RunPreconditions(reason);
    if (outcome == CycleOutcome::Completed) RunTables();
  } catch (const UnitRefusedError& e) {
    // The gateway refused the unit itself: nothing more of this cycle would be let through, so
    // it ends here, as a refused access check does.
    outcome = CycleOutcome::AccessRefused;
    reason = e.what();
    unitRefused = true;
    ShowStatus("E", "Error !!!!!  The datacenter refused unit " + FHospitalCode + " : " + reason);
    FAccessRetryDelayMs = NextAccessRetryDelay(FAccessRetryDelayMs);
  } catch (...) {
    HideProgressBar();
    throw;
  }
  HideProgressBar();
  ++FRunCount;
  LastDoSyncTickCount = NowMs();
  // Without an address or an answering gateway the summaries would only wait
  // for it; a refused unit would only be refused again.
  const bool datacenterKnown = outcome != CycleOutcome::SessionIncomplete &&
                               outcome != CycleOutcome::DatacenterUnreachable && !unitRefused;
  if (datacenterKnown && !Terminated()) {
    WriteETLCycleSummary();
    WriteETLEndTime();
  }
  SetCycleOutcome(outcome, reason);
}

void TTarkoDWSyncThread::Execute() {
  diag::MethodScope scope("Execute");
  ShowStatus("I", "Tarko DW Synchronize Agent Thread Start");
  while (!Terminated()) {
    try {
      const int64_t elapsed = NowMs() - LastDoSyncTickCount;
      if (CycleIsDue(FRunCount, FWaitMinute, elapsed, FAccessRetryDelayMs)) RunCycle();
      if (FRunOnce) return;
      // The elapsed time is read again because RunCycle may have moved LastDoSyncTickCount: 600000
      // ms before a cycle becomes about 0 after it.
      const int64_t minutes =
          MinutesToWait(FWaitMinute, NowMs() - LastDoSyncTickCount, FAccessRetryDelayMs);
      LogStatus("I", "Wait next event..." + FormatCurrencyText(static_cast<double>(minutes), 0) +
                         " Minute");
      SleepUnlessTerminated(kPassMs);
    } catch (const std::exception& e) {
      LogStatus("E", e.what());
      diag::LogError(std::string("Sync cycle: ") + e.what());
      if (FRunOnce) {
        // An unreachable gateway is its own outcome (DatacenterReachable
        // records it).
        if (DatacenterReachable()) SetCycleOutcome(CycleOutcome::Failed, e.what());
        return;
      }
      // The failed cycle is due again at once; the pause keeps a lasting fault
      // from spinning.
      SleepUnlessTerminated(kPassMs);
    }
  }
}

}  // namespace tarko::sync
