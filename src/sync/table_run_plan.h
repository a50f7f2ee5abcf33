// Which tables one run of the table scheduler covers: the forced list, the rest of an
// interrupted run (the resume list), or every listed table; and how the resume list changes.
// The resume list holds only work an interrupted run left undone: a table that cannot run (it is
// not in the local database) is never put on it, so it cannot make later runs resume only itself,
// and it is covered by every run so that each one says why it is not synchronized.
#pragma once

#include <string>
#include <vector>

namespace tarko::sync {

// How the run uses the resume list; the per-table threads need it when they give a table up.
enum class ResumeListRole {
  Forced,   // a forced table list: the resume list is neither read nor filled
  Fresh,    // the run started from scratch and filled the resume list
  Resumed,  // the run covers only what the resume list still held
};

struct TableRunPlan {
  ResumeListRole role = ResumeListRole::Fresh;
  std::vector<std::string> tables;              // listed names the run covers, in list order
  std::vector<std::string> resumeRowsToDelete;  // resume rows naming no runnable listed table
  std::vector<std::string> resumeRowsToAdd;     // a fresh run: every listed name, in list order
};

// `listed`: the table list's names in list order. `forced`: the forced names (empty: none),
// compared without regard to ASCII letter case. `resumeRows`: the resume list's names (not read
// when forced), compared exactly. `absent`: listed names the local database does not hold.
TableRunPlan PlanTableRun(const std::vector<std::string>& listed,
                          const std::vector<std::string>& forced,
                          const std::vector<std::string>& resumeRows,
                          const std::vector<std::string>& absent = {});

// The listed names that `localTables` (the local database's tables) lacks, in list order; letter
// case is ignored, so a doubtful name counts as present. An empty `localTables` (not read) lacks
// nothing.
std::vector<std::string> AbsentTables(const std::vector<std::string>& listed,
                                      const std::vector<std::string>& localTables);

}  // namespace tarko::sync
