/*
 * Until told to stop, a worker thread reads the process list over one reused connection, tallies
 * it and publishes both totals in shared atomics.
 */
#include "sync/tmysql_check_thread.h"

#include "common/globals.h"
#include "dataaccess/mysql/mysql_connection.h"

namespace tarko::sync {

ProcessListCounts CountProcessList(const packet::DataPacket& processList) {
  ProcessListCounts counts;
  int command = processList.fieldIndex("Command");
  // Without a Command column both counts stay 0.
  if (command < 0) return counts;
  for (size_t r = 0; r < processList.rowCount(); ++r) {
    packet::Value v = processList.value(r, static_cast<size_t>(command));
    const std::string* text = std::get_if<std::string>(&v);
    if (!text) continue;
    // The session asking for the list is itself in Query, so it adds one to running.
    if (*text == "Query") ++counts.running;
    if (*text == "Locked") ++counts.locked;
  }
  return counts;
}

void TMySQLCheckThread::Execute() {
  dataaccess::MySqlConnection MC(FSettings);
  while (!Terminated()) {
    try {
      if (!MC.IsOpen()) MC.Open();
      ProcessListCounts counts = CountProcessList(MC.Query("show full processlist"));
      LocalRunningQueryCount.store(counts.running, std::memory_order_relaxed);
      LocalLockedQueryCount.store(counts.locked, std::memory_order_relaxed);
    } catch (const std::exception&) {
      // a failed pass keeps the last counts; the gate decides on them
    }
    // Outside the try, so a failing server is also retried at this pace instead of in a tight
    // loop.
    SleepUnlessTerminated(kWatchdogPassMs);
  }
}

}  // namespace tarko::sync
