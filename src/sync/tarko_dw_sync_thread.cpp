#include "sync/tarko_dw_sync_thread.h"

#include <chrono>

#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/remote/rtc_client.h"
#include "status/status_list.h"

namespace tarko::sync {

TTarkoDWSyncThread::TTarkoDWSyncThread(const dataaccess::ConnectionSettings& local,
                                       StatusView* statusView,
                                       remote::DataSnapConnection* sqlConnection)
    : WorkerThread("TTarkoDWSyncThread"),
      FMdatabase(local.database),
      MyConnection_(std::make_unique<dataaccess::MySqlConnection>(local)),
      RtcClient_(std::make_unique<remote::RtcClient>()),
      FSQLConnection(sqlConnection),
      FListView(statusView) {}

// Others derive from this class, so by now their members are gone: the owner (or the thread
// itself, when it frees itself) has stopped it already.
TTarkoDWSyncThread::~TTarkoDWSyncThread() {
  RequireStopped();
}

void TTarkoDWSyncThread::ShowStatus(const std::string& kind, const std::string& text) {
  if (FMuteListView || !FListView) return;
  FLastListItem = FListView->AddStatusLine(
      StatusLine{status::FormatStatusTime(std::chrono::system_clock::now()), kind, text});
}

void TTarkoDWSyncThread::LogStatus(const std::string& kind, const std::string& text) noexcept {
  try {
    if (!FListView || FLastListItem == 0) return;
    FListView->RewriteStatusLine(
        FLastListItem, StatusLine{status::FormatStatusTime(std::chrono::system_clock::now()), kind, text});
  } catch (...) {
    // a status line is never worth an error of the operation that reports it
  }
}

void TTarkoDWSyncThread::LogTableStatus(const std::string& text) noexcept {
  try {
    LogStatus("I", CurrentDWTableName + ":" + text);
  } catch (...) {
  }
}

void TTarkoDWSyncThread::Execute() {
  ShowStatus("I", "Tarko DW Synchronize Agent Thread Start");
  // The cycle's steps live with their own pieces; until they are wired in, the thread idles.
  while (SleepUnlessTerminated(1000)) {
  }
}

}  // namespace tarko::sync
