// Drives one table through the engine without the cycle: the real gateway process of
// gateway_process.h with its enrolled unit, a scratch local database, and a sync thread whose
// fields are set as the cycle would set them. A test creates its table on both sides, calls
// a mode (or the dispatcher) on the thread and compares the two sides independently.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/mysql/mysql_test_env.h"
#include "sync/tarko_dw_sync_thread.h"

#include "sync/remote_status_recorder.h"  // after the thread's header, which names StatusView

namespace tarko::sync::testing {

// A text-protocol session to the datacenter server, apart from the gateway: each row's columns
// as texts, "\N" for NULL.
class DatacenterSession {
 public:
  explicit DatacenterSession(const std::string& database);
  ~DatacenterSession();
  DatacenterSession(const DatacenterSession&) = delete;
  DatacenterSession& operator=(const DatacenterSession&) = delete;
  void Exec(const std::string& sql);
  std::vector<std::vector<std::string>> Rows(const std::string& sql);

 private:
  MYSQL* m_;
};

// Sorted rows of `columns` as one text per row (the independent comparison of both sides).
std::vector<std::string> SortedDump(const std::vector<std::vector<std::string>>& rows);

class SyncTableFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // Creates `table` locally and registers it at the datacenter (mode 2), which creates the
  // warehouse copy with its hospcode column; any earlier copy is dropped first.
  void CreateTable(const std::string& table, const std::string& ddl);
  // Local rows and warehouse rows of `columns`, sorted.
  std::vector<std::string> LocalDump(const std::string& table, const std::string& columns);
  std::vector<std::string> WarehouseDump(const std::string& table, const std::string& columns);
  // Runs `sql` locally / in the warehouse database.
  void Local(const std::string& sql) { local_->Exec(sql); }
  void Warehouse(const std::string& sql) { warehouse_->Exec(sql); }
  std::string LocalValue(const std::string& sql) { return local_->Value(sql); }
  std::string WarehouseValue(const std::string& sql);
  // Every status text the thread wrote (added lines and rewrites), in order.
  std::vector<std::string> StatusTexts();
  bool StatusHas(const std::string& text);

  std::unique_ptr<tarko::testing::ScratchDatabase> db_;
  std::unique_ptr<tarko::testing::RawSession> local_;
  std::unique_ptr<DatacenterSession> warehouse_;
  StatusRecorder status_;
  std::unique_ptr<TTarkoDWSyncThread> thread_;
};

}  // namespace tarko::sync::testing
