// The table scheduler: the last step of a cycle. It decides which tables the run covers and
// runs each in a per-table thread, never more at once than "Max thread" allows, and returns
// when every one of them has ended.
#include <string>

#include "dataaccess/remote/rtc_client.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

constexpr int64_t kTempTableSize = 157810688;

}  // namespace

void TTarkoDWSyncThread::RaiseLocalTempTableSizes() {
  for (const char* variable : {"tmp_table_size", "max_heap_table_size"}) {
    if (TextToInt64(GetLocalServerVariable(variable)) < kTempTableSize)
      ExecLocalSQL(std::string("set global ") + variable + " = " + std::to_string(kTempTableSize));
  }
}

void TTarkoDWSyncThread::CopyTableThreadSettingsTo(TTarkoDWSyncThread& child) const {
  child.RtcClient().Configure(RtcClient_->Settings());
  child.FTableRestarts = FTableRestarts;
}

// The per-table threads join this once the cycle's table list is in place.
void TTarkoDWSyncThread::RunTableSynchronization() {
  RaiseLocalTempTableSizes();
  ExecDWRemoteSQL("",
                  "update datacenter.dw_hospcode_allow set current_table_name = \"\" where "
                  "hospcode=" +
                      SqlTextLiteral(FHospitalCode));
}

}  // namespace tarko::sync
