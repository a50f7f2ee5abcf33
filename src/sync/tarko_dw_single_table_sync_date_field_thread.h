// TTarkoDWSingleTableSyncDateFieldThread: sends one slice of days of a by-date table beside the
// mode that started it. It runs in a place the mode took for it (see sync_places.h), gives that
// place back and leaves the mode's group on every way out, then frees itself.
#pragma once

#include <memory>

#include "sync/date_slice.h"
#include "sync/date_slice_group.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

class TTarkoDWSingleTableSyncDateFieldThread : public TTarkoDWSyncThread {
 public:
  using TTarkoDWSyncThread::TTarkoDWSyncThread;

  DateSlice Slice;  // the published properties
  // The mode's group: told when the thread ends, and whether the slice failed.
  void SetGroup(std::shared_ptr<DateSliceGroup> group) { FGroup = std::move(group); }

 protected:
  void Execute() override;

 private:
  std::shared_ptr<DateSliceGroup> FGroup;
};

}  // namespace tarko::sync
