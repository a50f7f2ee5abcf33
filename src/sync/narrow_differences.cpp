// Narrowing on the servers: level after level, the differing sub-ranges of all parents are
// compared with one grouped query per server, both at the same time, until each differing
// sub-range holds at most the table's limit of rows.
#include <algorithm>
#include <stdexcept>

#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/concurrent_pair.h"
#include "sync/narrow_levels.h"
#include "sync/split_table.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// The first level starts from each parent's whole range. The index ties a piece to its parent, and
// rows is 0 because nothing has been counted yet.
std::vector<narrow::Piece> PiecesOf(const std::vector<narrow::Parent>& parents) {
  std::vector<narrow::Piece> pieces;
  pieces.reserve(parents.size());
  for (size_t i = 0; i < parents.size(); ++i)
    pieces.push_back({i, parents[i].lo, parents[i].hi, 0});
  return pieces;
}

}  // namespace

// Each round plans one grid for the open pieces, reads both servers' groups over it and lets
// CompareLevel divide the outcome: finished pieces gather in send, the others become the next
// round's input. The loop ends when a level leaves nothing to compare again.
std::vector<narrow::Piece> TTarkoDWSyncThread::NarrowDifferences(const NarrowRequest& request) {
  std::vector<narrow::Piece> send;
  std::vector<narrow::Piece> pieces = PiecesOf(request.parents);
  // Both servers must run the same statement over the same pieces and grid, or their groups would
  // not line up; just the table name differs.
  narrow::LevelStatement remoteStatement = request.statement;
  remoteStatement.table = request.warehouse;
  const std::string& table = request.name;
  for (int level = 1; !pieces.empty() && !Terminated(); ++level) {
    const narrow::Grid grid = narrow::PlanLevel(pieces);
    EnsureLocalConnection();  // opened first, so the remote side's status lines stay on this line
    auto [local, remote] = RunConcurrently(
        [&] {
          return narrow::ReadGroups(RequiredPacket(
              OpenLocalData(narrow::LevelSql(request.statement, request.parents, pieces, grid))));
        },
        [&] {
          return narrow::ReadGroups(RequireRemotePacket(
              OpenDWRemoteData(narrow::LevelSql(remoteStatement, request.parents, pieces, grid))));
        });
    // A stop during the queries discards the pieces of earlier levels too, and the sent totals
    // stay untouched.
    if (Terminated()) return {};
    const narrow::LevelResult result = narrow::CompareLevel(
        request.parents, grid, local, remote, request.maxRows, level >= narrow::kMaxLevels);
    ShowStatus("I", "Narrow " + table + " level " + std::to_string(level) + " : " +
                        std::to_string(result.compared) + " sub-ranges compared, " +
                        std::to_string(result.differing) + " still differing");
    ++FNarrowTotals.levels;
    FNarrowTotals.compared += static_cast<int64_t>(result.compared);
    FNarrowTotals.differing += static_cast<int64_t>(result.differing);
    send.insert(send.end(), result.send.begin(), result.send.end());
    pieces = result.again;
  }
  // Pieces arrive level by level, so one of parent 1 found at level 1 stands before one of parent
  // 0 found at level 2. Sorting restores parent order, then key order within a parent.
  std::sort(send.begin(), send.end(), [](const narrow::Piece& a, const narrow::Piece& b) {
    return a.parent != b.parent ? a.parent < b.parent : a.lo < b.lo;
  });
  FNarrowTotals.sent += static_cast<int64_t>(send.size());
  for (const narrow::Piece& p : send) FNarrowTotals.sentRows += p.rows;
  return send;
}

// Clears the previous table's totals and limit first, so a table without a list row, or a list
// without the setting column, ends up with limit 0.
void TTarkoDWSyncThread::ReadNarrowSetting(const std::string& TableName) {
  FNarrowTotals = {};
  FNarrowMaxRows = 0;
  packet::ClientDataSet& list = FDWTableSyncListCDS;
  if (!list.active() || list.fieldIndex(kNarrowSettingColumn) < 0 ||
      list.fieldIndex("dw_table_sync_name") < 0)
    return;
  // The search moves the list's own cursor, so the current record is remembered here and restored
  // after the loop.
  const size_t at = list.recNo();
  for (list.first(); !list.eof(); list.next()) {
    if (list.fieldByName("dw_table_sync_name").asString() != TableName) continue;
    // A null or unreadable setting becomes 0, and so does a negative one: -5 gives 0, 2000 stays
    // 2000.
    FNarrowMaxRows =
        std::max<int64_t>(0, ValueToInt64Or(list.fieldByName(kNarrowSettingColumn).value(), 0));
    break;
  }
  if (at > 0) list.setRecNo(at);
}

void TTarkoDWSyncThread::AddNarrowTotalsTo(packet::ClientDataSet& log) const {
  // Without a completed level the log row's narrowing columns are left as they are, not set to 0.
  // Below, a log table that lacks some of these columns still receives the others.
  if (FNarrowTotals.levels == 0) return;
  const std::pair<const char*, int64_t> totals[] = {{"narrow_levels", FNarrowTotals.levels},
                                                    {"narrow_compared", FNarrowTotals.compared},
                                                    {"narrow_differing", FNarrowTotals.differing},
                                                    {"narrow_sent", FNarrowTotals.sent},
                                                    {"narrow_sent_rows", FNarrowTotals.sentRows}};
  for (const auto& [column, value] : totals)
    if (log.fieldIndex(column) >= 0) log.fieldByName(column).setValue(value);
}

}  // namespace tarko::sync
