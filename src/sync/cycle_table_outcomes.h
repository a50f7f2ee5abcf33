// Which of a run's tables were synchronized, and why the others were not. Every per-table thread
// of the run reports into the one list its scheduler began, so the cycle can say at its end which
// tables it did not synchronize (the headless agent's exit code and standard error).
#pragma once

#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::sync {

struct TableFailure {
  std::string table;
  std::string reason;
  bool operator==(const TableFailure&) const = default;
};

class CycleTableOutcomes {
 public:
  // A new run covering `tables` (in their order); forgets the last run.
  void Begin(const std::vector<std::string>& tables);
  void Synchronized(const std::string& table);
  // The first reason a run gives for a table is the one kept.
  void Failed(const std::string& table, const std::string& reason);
  // The run's tables that were not synchronized, in run order: those with a reason, and those
  // that never reported (a thread stopped or lost on the way) as "it did not finish".
  std::vector<TableFailure> NotSynchronized() const;

 private:
  struct Entry {
    std::string table;
    bool synchronized = false;
    std::string reason;  // empty: no failure reported
  };
  Entry& EntryOf(const std::string& table) TARKO_REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::vector<Entry> entries_ TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::sync
