// The integer-key split mode of a table that narrows, from one pass over the table per server:
// that pass is the mode's identity check and narrowing's first level at once, the differing
// cells are halved down to the table's limit, and the outcome's counts and signatures are the
// pass's totals corrected by the sub-ranges that were sent, read just before and after sending.
#include <algorithm>
#include <utility>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/concurrent_pair.h"
#include "sync/narrow_levels.h"
#include "sync/split_mode_steps.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// First-level cells of about this many keys, and at most this many cells: a small answer that
// still leaves each differing cell few rows to halve.
constexpr int64_t kKeysPerFirstCell = 256;
constexpr int64_t kMaxFirstCells = 4096;
// When nearly every half of a level differs (most rows changed), halving costs a read of the
// rows per level and finds nothing smaller to send: the level's differing halves go whole.
constexpr size_t kDenseParents = 64;
constexpr size_t kDensePercent = 90;

struct Bounds {
  bool empty = true;
  int64_t lo = 0;
  int64_t hi = 0;
};

Bounds ReadBounds(const DataPacket& answer) {
  Bounds b;
  if (answer.rowCount() == 0) return b;
  const Value lo = answer.value(0, 0);
  const Value hi = answer.value(0, 1);
  if (std::holds_alternative<std::monostate>(lo) || std::holds_alternative<std::monostate>(hi))
    return b;
  return {false, ValueToInt64(lo), ValueToInt64(hi)};
}

TTarkoDWSyncThread::CountedSignature Counted(const narrow::RowSums& sums) {
  return {sums.rows, sums.Text()};
}

narrow::Parent WholeSpan(const std::string& key, int64_t lo, int64_t hi) {
  narrow::Parent whole;
  whole.condition =
      QuoteName(key) + " between " + std::to_string(lo) + " and " + std::to_string(hi);
  whole.group = "0";
  whole.lo = lo;
  whole.hi = hi;
  whole.intervalSelectsParent = true;
  return whole;
}

}  // namespace

bool TTarkoDWSyncThread::SynchronizeIntegerKeyInOnePass(
    const SplitTable& t, const std::string& GUIDField,
    const std::function<bool()>& fillLocalGuids) {
  const std::string table = QuoteName(t.table);
  const std::string warehouse = WarehouseTable(FHospitalCode, t.table);
  const std::string& k = t.key.column;
  const std::string boundsSql =
      "select min(" + QuoteName(k) + ") as lo, max(" + QuoteName(k) + ") as hi from ";
  EnsureLocalConnection();  // opened first, so the remote side's status lines stay on this line
  const auto [local, remote] = RunConcurrently(
      [&] { return ReadBounds(RequiredPacket(OpenLocalData(boundsSql + table))); },
      [&] { return ReadBounds(RequireRemotePacket(OpenDWRemoteData(boundsSql + warehouse))); });
  if (local.empty || Terminated()) return !local.empty;
  // Local keys of 0 and below are never sent, so their cells would differ in every run: the
  // ranges' way leaves them out. (Warehouse rows below 1 are deleted like any row not local.)
  if (local.lo < 1) return false;
  const int64_t lo = remote.empty ? local.lo : std::min(local.lo, remote.lo);
  const int64_t hi = remote.empty ? local.hi : std::max(local.hi, remote.hi);

  // The outcome check's columns: the pass proves the dispatcher's verdict too.
  const std::string columns = WholeTableColumns(t.table, GUIDField);
  narrow::BinaryGrid grid = narrow::FirstPassGrid(lo, hi, kKeysPerFirstCell, kMaxFirstCells);
  const packet::Timestamp readAt = LocalNow();
  const auto firstPass = [&] {
    return RunConcurrently(
        [&] {
          return narrow::ReadFirstPass(RequiredPacket(
              OpenLocalData(narrow::FirstPassSql(table, columns, k, grid, GUIDField))));
        },
        [&] {
          return narrow::ReadFirstPass(RequireRemotePacket(
              OpenDWRemoteData(narrow::FirstPassSql(warehouse, columns, k, grid))));
        });
  };
  auto pass = firstPass();
  if (Terminated()) return true;
  if (TableIsIdenticalFrom(t.table, GUIDField, columns, Counted(pass.first.total),
                           Counted(pass.second.total))) {
    FModeIdentity = ModeIdentity{t.table, columns, pass.first.total, pass.second.total, readAt};
    LogTableStatus("Table " + t.table + " check sum match skip");
    HoldLine(500);
    return true;
  }
  // The local rows changed under the pass when GUIDs were filled or braced.
  if (pass.first.guidsToFill > 0 && fillLocalGuids()) pass = firstPass();
  if (pass.first.total.rows == 0 || Terminated()) return pass.first.total.rows != 0;

  const std::vector<narrow::Piece> send =
      HalveDifferingCells(t.table, columns, k, grid, pass.first.cells, pass.second.cells, lo, hi);
  if (Terminated()) return true;
  SendNarrowedCells(t, send, lo, hi, local.lo, local.hi,
                    {t.table, columns, pass.first.total, pass.second.total, readAt});
  return true;
}

std::vector<narrow::Piece> TTarkoDWSyncThread::HalveDifferingCells(
    const std::string& table, const std::string& columns, const std::string& key,
    narrow::BinaryGrid grid, const narrow::Cells& localCells, const narrow::Cells& remoteCells,
    int64_t lo, int64_t hi) {
  const std::string local = QuoteName(table);
  const std::string warehouse = WarehouseTable(FHospitalCode, table);
  std::vector<narrow::Piece> send;
  std::vector<narrow::DifferingCell> differing = narrow::DifferingCells(localCells, remoteCells);
  size_t compared = narrow::CellsInEither(localCells, remoteCells);
  bool dense = false;
  for (int level = 1;; ++level) {
    ShowStatus("I", "Narrow " + table + " level " + std::to_string(level) + " : " +
                        std::to_string(compared) + " sub-ranges compared, " +
                        std::to_string(differing.size()) + " still differing");
    ++FNarrowTotals.levels;
    FNarrowTotals.compared += static_cast<int64_t>(compared);
    FNarrowTotals.differing += static_cast<int64_t>(differing.size());
    std::vector<narrow::DifferingCell> again;
    for (const narrow::DifferingCell& c : differing) {
      if (dense || narrow::SendWhole(c, grid.shift, FNarrowMaxRows))
        send.push_back(narrow::CellPiece(grid, c, lo, hi));
      else
        again.push_back(c);
    }
    if (again.empty() || Terminated()) break;
    --grid.shift;
    std::vector<int64_t> parents;
    parents.reserve(again.size());
    for (const narrow::DifferingCell& c : again) parents.push_back(c.cell);
    EnsureLocalConnection();
    auto [localLower, remoteLower] = RunConcurrently(
        [&] {
          return narrow::ReadCells(RequiredPacket(
              OpenLocalData(narrow::LowerHalvesSql(local, columns, key, grid, parents))));
        },
        [&] {
          return narrow::ReadCells(RequireRemotePacket(
              OpenDWRemoteData(narrow::LowerHalvesSql(warehouse, columns, key, grid, parents))));
        });
    if (Terminated()) break;
    differing = narrow::DifferingHalves(again, localLower, remoteLower);
    compared = 2 * again.size();
    dense = again.size() >= kDenseParents && differing.size() * 100 >= compared * kDensePercent;
  }
  std::sort(send.begin(), send.end(),
            [](const narrow::Piece& a, const narrow::Piece& b) { return a.lo < b.lo; });
  FNarrowTotals.sent += static_cast<int64_t>(send.size());
  for (const narrow::Piece& p : send) FNarrowTotals.sentRows += p.rows;
  return send;
}

void TTarkoDWSyncThread::SendNarrowedCells(const SplitTable& t,
                                           const std::vector<narrow::Piece>& send, int64_t lo,
                                           int64_t hi, int64_t localLo, int64_t localHi,
                                           ModeIdentity state) {
  narrow::RowSums& localSums = state.local;
  narrow::RowSums& remoteSums = state.remote;
  const std::string& columns = state.columns;
  const std::string table = QuoteName(t.table);
  const std::string warehouse = WarehouseTable(FHospitalCode, t.table);
  const narrow::Key key{t.key.column, narrow::ValueKind::Integer};
  const std::vector<narrow::Parent> parents{WholeSpan(t.key.column, lo, hi)};
  const std::vector<KeyRange> ranges = NarrowedTransferRanges(key, parents, send);

  // The sent sub-ranges' sums on both sides, just before and just after the transfers: the
  // pass's totals with the sent rows exchanged are the table's state after the mode.
  // Reading the sent rows twice costs more than the dispatcher's one whole-table check once they
  // are most of the table (a first copy): the dispatcher then checks the table itself.
  int64_t sentRows = 0;
  for (const narrow::Piece& p : send) sentRows += p.rows;
  if (2 * sentRows > std::max(localSums.rows, remoteSums.rows)) {
    TransferSplitRanges(*this, t, ranges, std::to_string(localLo), std::to_string(localHi));
    return;
  }
  const std::string condition =
      send.empty() ? std::string() : narrow::PiecesCondition(key, parents, send);
  const auto sums = [&] {
    EnsureLocalConnection();
    return RunConcurrently(
        [&] {
          return narrow::ReadRowSums(
              RequiredPacket(OpenLocalData(narrow::RowSumsSql(table, columns, condition))));
        },
        [&] {
          return narrow::ReadRowSums(RequireRemotePacket(
              OpenDWRemoteData(narrow::RowSumsSql(warehouse, columns, condition))));
        });
  };
  if (!send.empty()) {
    const auto before = sums();
    localSums -= before.first;
    remoteSums -= before.second;
  }
  TransferSplitRanges(*this, t, ranges, std::to_string(localLo), std::to_string(localHi));
  if (Terminated()) return;
  if (!send.empty()) {
    const auto after = sums();
    localSums += after.first;
    remoteSums += after.second;
  }
  // Sums below zero mean rows changed between the reads: the dispatcher then checks the whole
  // table itself.
  if (!localSums.Negative() && !remoteSums.Negative()) FModeIdentity = std::move(state);
}

}  // namespace tarko::sync
