#include "sync/table_run_plan.h"

#include <algorithm>

#include "common/ascii_text.h"

namespace tarko::sync {
namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ContainsNoCase(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return EqualsNoCase(n, name); });
}

}  // namespace

TableRunPlan PlanTableRun(const std::vector<std::string>& listed,
                          const std::vector<std::string>& forced,
                          const std::vector<std::string>& resumeRows,
                          const std::vector<std::string>& absent) {
  TableRunPlan plan;
  if (!forced.empty()) {
    plan.role = ResumeListRole::Forced;
    for (const auto& name : listed)
      if (ContainsNoCase(forced, name)) plan.tables.push_back(name);
    return plan;
  }
  std::vector<std::string> kept;
  for (const auto& row : resumeRows) {
    if (Contains(listed, row) && !Contains(absent, row)) {
      kept.push_back(row);
    } else {
      plan.resumeRowsToDelete.push_back(row);
    }
  }
  if (!kept.empty()) {
    plan.role = ResumeListRole::Resumed;
    for (const auto& name : listed)
      if (Contains(kept, name) || Contains(absent, name)) plan.tables.push_back(name);
    return plan;
  }
  plan.role = ResumeListRole::Fresh;
  plan.tables = listed;
  for (const auto& name : listed)
    if (!Contains(absent, name)) plan.resumeRowsToAdd.push_back(name);
  return plan;
}

std::vector<std::string> AbsentTables(const std::vector<std::string>& listed,
                                      const std::vector<std::string>& localTables) {
  std::vector<std::string> absent;
  if (localTables.empty()) return absent;
  for (const auto& name : listed)
    if (!ContainsNoCase(localTables, name)) absent.push_back(name);
  return absent;
}

}  // namespace tarko::sync
