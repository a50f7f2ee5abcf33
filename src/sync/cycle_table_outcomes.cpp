/*
 * Keeps one entry per table behind a mutex. Begin replaces the list, the per-table threads then
 * report into it, and NotSynchronized copies out what is not done. A reason outranks a success,
 * whichever was reported first.
 */
#include "sync/cycle_table_outcomes.h"

namespace tarko::sync {

void CycleTableOutcomes::Begin(const std::vector<std::string>& tables) {
  MutexLock lock(mutex_);
  entries_.clear();
  for (const auto& t : tables) entries_.push_back({t, false, {}});
}

CycleTableOutcomes::Entry& CycleTableOutcomes::EntryOf(const std::string& table) {
  // The reference points into the vector, so it holds only until the next entry is added; callers
  // use it under the same lock.
  for (auto& e : entries_)
    if (e.table == table) return e;
  // A table the run did not announce (a thread started on its own) is still accounted for.
  entries_.push_back({table, false, {}});
  return entries_.back();
}

void CycleTableOutcomes::Synchronized(const std::string& table) {
  MutexLock lock(mutex_);
  EntryOf(table).synchronized = true;
}

void CycleTableOutcomes::Failed(const std::string& table, const std::string& reason) {
  MutexLock lock(mutex_);
  Entry& e = EntryOf(table);
  if (e.reason.empty()) e.reason = reason.empty() ? "it failed" : reason;
}

std::vector<TableFailure> CycleTableOutcomes::NotSynchronized() const {
  MutexLock lock(mutex_);
  std::vector<TableFailure> out;
  for (const auto& e : entries_) {
    if (!e.reason.empty()) {
      out.push_back({e.table, e.reason});
    } else if (!e.synchronized) {
      out.push_back({e.table, "it did not finish"});
    }
  }
  return out;
}

}  // namespace tarko::sync
