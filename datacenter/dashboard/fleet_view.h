// FleetView: what the dashboard, its JSON API, the metrics and `admin status` show, read with the
// administrative connection from the tables the agents write: the enrolment and allow rows,
// online_etl, the heartbeat rows, each unit's etl_table_status and the send logs. Nothing of a
// unit's credential but its code and state is read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {

struct FleetThresholds {
  int64_t staleSeconds = 48 * 3600;  // a table whose last proof is older is stale
  int64_t silentSeconds = 3600;      // a unit whose last heartbeat is older is silent
};

struct UnitSummary {
  std::string code;
  std::string state;  // "active" or "revoked"
  std::string name;
  std::string lastHeartbeat;  // "" for never
  std::string agentVersion;
  std::string publicAddress;
  std::string cycleStart;
  std::string cycleEnd;
  std::optional<double> completePercent;
  int runningTables = 0;
  std::string currentTables;
  bool silent = false;
  int staleTables = -1;  // -1: unknown (the unit's status table cannot be read)
  int errorTables = -1;  // tables not synchronized in their last cycle; -1: unknown
  int tables = 0;
};

struct TableSummary {
  std::string name;
  std::string mode;
  std::optional<int64_t> localRows;
  std::optional<int64_t> warehouseRows;
  std::optional<double> completePercent;
  std::string lastSync;
  std::string provenAt;  // "" for never
  std::optional<int64_t> provenRows;
  bool stale = false;
  std::string error;    // why its last cycle did not synchronize it; "" when it did
  std::string errorAt;  // when
};

struct TableRun {
  std::string table;
  std::string loggedAt;
  std::optional<int64_t> sentRows;
  std::optional<int64_t> localRows;
  std::optional<int64_t> warehouseRows;
};

struct CycleLog {
  std::string sentAt;
  std::optional<int64_t> persons;
  std::optional<int64_t> visits;
};

struct UnitDetail {
  UnitSummary summary;
  std::string sendStatus;
  std::string currentTable;
  std::string lastFullSync;
  std::string computerName;
  std::vector<TableSummary> tables;
  std::vector<TableRun> runs;    // newest first
  std::vector<CycleLog> cycles;  // newest first
};

struct Fleet {
  std::string now;  // the time the views were computed at
  std::vector<UnitSummary> units;
};

class FleetView {
 public:
  // `now` gives the current time as "yyyy-mm-dd hh:mm:ss"; without one the datacenter's clock
  // is used (tests pass their own).
  using Clock = std::function<std::string()>;

  FleetView(AdminDatabase& db, FleetThresholds thresholds, Clock now = {});

  Fleet Units();
  // nullopt for a code that is not enrolled (or not a valid code).
  std::optional<UnitDetail> Unit(const std::string& code);
  // The time the last view was computed at.
  const std::string& now() const { return now_; }

 private:
  std::string NowLiteral();
  std::vector<UnitSummary> Summaries(const std::string& whereCode);
  void CountStaleTables(std::vector<UnitSummary>& units);
  std::string StaleCondition();

  AdminDatabase& db_;
  FleetThresholds thresholds_;
  Clock clock_;
  std::string now_;
};

}  // namespace tarko::datacenter
