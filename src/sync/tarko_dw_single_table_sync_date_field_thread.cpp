#include "sync/tarko_dw_single_table_sync_date_field_thread.h"

#include <exception>
#include <string>

#include "common/diagnostic_log.h"
#include "sync/sync_places.h"

namespace tarko::sync {

void TTarkoDWSingleTableSyncDateFieldThread::Execute() {
  std::string error;
  try {
    ShowStatus(Slice.xtable_name, "Sync Date : " + Slice.xtable_name + "." + Slice.xDateFieldList);
    SendDateSlice(*this, Slice, DateSliceForm::Slice);
    if (Terminated()) error = "Terminated";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Unknown error";
  }
  if (!error.empty()) diag::LogError("Error : " + error);
  // Always: the place goes back and the mode learns how the slice went.
  GiveBackSyncPlace();
  if (FGroup) FGroup->Left(this, error);
}

}  // namespace tarko::sync
