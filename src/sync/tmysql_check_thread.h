// TMySQLCheckThread: the process-list watchdog. Every 3000 ms it counts the local server's
// sessions running a query and those locked, for the load gate. It only counts; it never ends or
// changes another session.
#pragma once

#include "common/worker_thread.h"
#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/packet/data_packet.h"

namespace tarko::sync {

inline constexpr int kWatchdogPassMs = 3000;

struct ProcessListCounts {
  int running = 0;  // Command is exactly "Query"
  int locked = 0;   // Command is exactly "Locked"
};
// Counts the rows of a "show full processlist" result.
ProcessListCounts CountProcessList(const packet::DataPacket& processList);

class TMySQLCheckThread : public WorkerThread {
 public:
  explicit TMySQLCheckThread(dataaccess::ConnectionSettings settings)
      : FSettings(std::move(settings)) {}

  const dataaccess::ConnectionSettings& Settings() const { return FSettings; }

 protected:
  void Execute() override;

 private:
  dataaccess::ConnectionSettings FSettings;
};

}  // namespace tarko::sync
