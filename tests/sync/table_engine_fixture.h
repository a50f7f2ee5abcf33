// A synchronization thread wired to a scratch local database and to the unit of the shared
// gateway process, over the transport the test parameter names (false: remote functions, true:
// DataSnap), with helpers to put the same rows on both sides.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "common/globals.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/rtc_client.h"
#include "sync/gateway_process.h"
#include "sync/remote_status_recorder.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

class TableEngineIntegration : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    LowServerLoadEnabled = false;
    gw_ = GatewayProcess::instance;
    ASSERT_TRUE(gw_->ready) << "the gateway did not start";
    db_ = std::make_unique<testing::ScratchDatabase>("tarko_table_engine");
    local_ = std::make_unique<testing::RawSession>(db_->name());
    connection_.Configure(gw_->Settings(gw_->datasnapPort));
    thread_ = std::make_unique<TTarkoDWSyncThread>(testing::LocalSettings(db_->name()), &status_,
                                                   &connection_);
    thread_->FHospitalCode = gw_->code;
    thread_->FUseDatacenterXELibrary = GetParam();
    thread_->RtcClient().Configure(gw_->Settings(gw_->cdsPort));
    thread_->ShowStatus("I", "start");
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto& e : status_.Events()) std::cerr << e.kind << " " << e.text << "\n";
  }

  // Registers the warehouse table once per program and creates the local twin, both empty.
  void Table(const std::string& name, const std::string& columns,
             const std::string& param1 = "id") {
    const std::string ddl = "CREATE TABLE " + name + " (" + columns + ") DEFAULT CHARSET=tis620";
    static std::set<std::string> registered;
    if (registered.insert(name).second) gw_->AddTable(name, ddl, 2, param1);
    local_->Exec(ddl);
    Remote("delete from " + name);
  }
  // The same statement on both sides.
  void Both(const std::string& sql) {
    local_->Exec(sql);
    Remote(sql);
  }
  void Remote(const std::string& sql) { thread_->ExecDWRemoteSQL("", sql); }
  std::string RemoteText(const std::string& sql) {
    return packet::ValueToText(thread_->GetDWRemoteValue(sql));
  }
  std::string RemoteCell(const std::string& sql, size_t row, size_t column) {
    const auto p = thread_->OpenDWRemoteData(sql);
    EXPECT_TRUE(p && p->rowCount() > row) << sql;
    if (!p || p->rowCount() <= row) return "(none)";
    return p->cellState(row, column) == packet::CellState::Null
               ? "(null)"
               : packet::ValueToText(p->value(row, column));
  }
  bool Logged(const std::string& part) {
    thread_->ReleaseLine();  // lines waiting behind a reading pause
    for (const auto& e : status_.Events())
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }

  GatewayProcess* gw_ = nullptr;
  StatusRecorder status_;
  remote::DataSnapConnection connection_;
  std::unique_ptr<testing::ScratchDatabase> db_;
  std::unique_ptr<testing::RawSession> local_;
  std::unique_ptr<TTarkoDWSyncThread> thread_;
};

}  // namespace tarko::sync
