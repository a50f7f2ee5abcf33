// The two steps the split modes share once the ranges are known: comparing every range's
// signatures on both sides, and carrying a differing range's rows to the warehouse copy with
// edits, appends and deletes.
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/concurrent_pair.h"
#include "sync/failure_class.h"
#include "sync/range_signatures.h"
#include "sync/sql_names.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using packet::ClientDataSet;

DataPacket PacketOrEmpty(std::optional<DataPacket> packet) {
  return packet ? std::move(*packet) : DataPacket{};
}

size_t RemoveRowsNotLocal(ClientDataSet& remote, const DataPacket& remoteRows,
                          const std::string& keyColumn,
                          const std::unordered_set<std::string>& localKeys) {
  size_t removed = 0;
  const int remoteKey = remoteRows.fieldIndex(keyColumn);
  for (size_t row = 0; remoteKey >= 0 && row < remoteRows.rowCount(); ++row) {
    const std::string key =
        packet::ValueToText(remoteRows.value(row, static_cast<size_t>(remoteKey)));
    if (localKeys.count(key) == 0 && remote.locate(key)) {
      remote.remove();
      ++removed;
    }
  }
  return removed;
}

}  // namespace

DataPacket RequireRemotePacket(std::optional<DataPacket> packet) {
  if (!packet) throw std::runtime_error("No data packet returned");
  return std::move(*packet);
}

std::vector<KeyRange> TTarkoDWSyncThread::DifferingSplitRanges(
    const SplitTable& t, const std::vector<KeyRange>& ranges) {
  if (ranges.empty()) return {};
  const std::string table = QuoteName(t.table);
  const std::string warehouse = WarehouseTable(FHospitalCode, t.table);
  // Opened first, so the local side adds no status line while the remote side rewrites its own.
  EnsureLocalConnection();
  auto [local, remote] = RunConcurrently(
      [&] {
        return PacketOrEmpty(OpenLocalData(RangeSignaturesSql(table, t.columns, t.key, ranges)));
      },
      [&] {
        return RequireRemotePacket(
            OpenDWRemoteData(RangeSignaturesSql(warehouse, t.columns, t.key, ranges)));
      });
  const std::vector<std::string> localSigs = RangeSignatures(local, ranges.size());
  const std::vector<std::string> remoteSigs = RangeSignatures(remote, ranges.size());
  std::vector<KeyRange> differing;
  for (size_t i = 0; i < ranges.size(); ++i) {
    LogTableStatus("Local " + t.table + " Checksum = " + localSigs[i]);
    LogTableStatus("Remote " + t.table + " (" + t.columns + ") Checksum = " + remoteSigs[i]);
    if (localSigs[i] == remoteSigs[i]) continue;
    if (t.logChanges) diag::LogMessage("Split checksum change detected " + ranges[i].Text());
    differing.push_back(ranges[i]);
  }
  return differing;
}

DataPacket TTarkoDWSyncThread::ReadRangeRows(const std::string& sql) {
  for (int tried = 1;; ++tried) {
    try {
      return PacketOrEmpty(OpenLocalData(sql));
    } catch (const std::exception& e) {
      // Only a read that got no answer (a lost connection) may succeed when tried again.
      if (ClassifyFailure(e) == FailureClass::Permanent) throw;
      LogTableStatus(std::string("Error : ") + e.what());
      if (tried >= FSplitReadAttempts || !SleepUnlessTerminated(FSplitReadPauseMs)) throw;
    }
  }
}

void TTarkoDWSyncThread::TransferSplitRange(const SplitTable& t, const KeyRange& range, size_t at,
                                            size_t count) {
  const std::string& k = t.key.column;
  const std::string warehouse = WarehouseTable(FHospitalCode, t.table);
  const std::string condition = RangeCondition(t.key, range);
  const std::string loop = " Loop " + std::to_string(at) + "/" + std::to_string(count);
  LogTableStatus("Current start row id : " + range.lo + " max_row : " + range.hi +
                 " PK Name : " + k);

  // The local rows and the warehouse rows of the range, read at the same time.
  EnsureLocalConnection();
  auto [localRows, remoteRows] = RunConcurrently(
      [&] { return ReadRangeRows("select * from " + QuoteName(t.table) + " where " + condition); },
      [&] {
        return RequireRemotePacket(
            OpenDWRemoteData("select * from " + warehouse + " where " + condition));
      });

  ClientDataSet local(localRows);
  const int keyField = local.fieldIndex(k);
  std::string firstKey, lastKey;
  if (local.recordCount() > 0 && keyField >= 0) {
    local.first();
    firstKey = local.field(static_cast<size_t>(keyField)).asString();
    local.last();
    lastKey = local.field(static_cast<size_t>(keyField)).asString();
  }
  LogTableStatus("Row ID Range : " + firstKey + " - " + lastKey +
                 " Record count = " + std::to_string(local.recordCount()));

  // Keys the key list refuses (0 and below, visit numbers that are not whole numbers) have no
  // place in the ranges; a row that still shows up in one is not sent, and a warehouse row of
  // its key goes with the range's other rows that are not local.
  std::unordered_set<std::string> localKeys;
  std::vector<size_t> sentRows;
  for (local.first(); !local.eof(); local.next()) {
    std::string key = local.fieldByName(k).asString();
    if (t.keyAccepted && !t.keyAccepted(key)) continue;
    localKeys.insert(std::move(key));
    sentRows.push_back(local.recNo());
  }

  // Edits and appends go to the warehouse rows' working copy: one delta with the deletes.
  ClientDataSet remote(remoteRows);
  remote.setIndexFieldName(k);
  const size_t remoteCount = remote.recordCount();
  // Warehouse rows of the range that are not local, also when the range has no local rows left.
  // They lead the delta: the warehouse finds rows by the table's own key, which a new row or a
  // row whose key moved may have taken over from a gone row, and deleting the gone row after
  // that would take the new one with it.
  const size_t deletes = RemoveRowsNotLocal(remote, remoteRows, k, localKeys);
  // Edits before appends, for the same reason: an edit finds its row by the key the row had,
  // which a new row may take over.
  size_t edits = 0;
  size_t added = 0;
  std::vector<size_t> newRows;
  const auto copyRow = [&](bool mayEdit) {
    try {
      const bool found = mayEdit && remote.locate(local.fieldByName(k).asString());
      if (mayEdit && !found) {
        newRows.push_back(local.recNo());
        return;
      }
      const size_t before = remote.changeCount();
      if (found) {
        remote.edit();
      } else {
        remote.append();
      }
      packet::CopyRecordFields(local, remote, true);
      try {
        remote.fieldByName("hospcode").setValue(FHospitalCode);
      } catch (const std::exception&) {
        // a table without the column keeps its rows as they are
      }
      try {
        remote.post();
      } catch (const std::exception& e) {
        LogTableStatus(e.what());
        SleepUnlessTerminated(2000);
        remote.cancel();
      }
      (found ? edits : added) += remote.changeCount() - before;
    } catch (const std::exception& e) {
      LogTableStatus(e.what());
      SleepUnlessTerminated(500);
    }
  };
  for (const size_t row : sentRows) {
    local.setRecNo(row);
    copyRow(true);
  }
  for (const size_t row : newRows) {
    local.setRecNo(row);
    copyRow(false);
  }

  const std::string rangeSql = "select * from " + warehouse + "  where " + condition;
  if (local.recordCount() > 0) {
    if (edits > 0) LogTableStatus("Update edit changes : " + std::to_string(edits) + loop);
    if (added > 0) LogTableStatus("Update append changes : " + std::to_string(added) + loop);
    LogTableStatus("Local data set record count : " + std::to_string(local.recordCount()) + "/" +
                   std::to_string(remoteCount));
  }
  if (deletes > 0) LogTableStatus("Update delete changes : " + std::to_string(deletes));
  if (remote.changeCount() > 0) ApplyDWRemoteUpdates(rangeSql, remote.delta());
}

}  // namespace tarko::sync
