// Keyed delta transfer: the local rows of a key list become edits of the warehouse rows with the
// same keys and appends of the others, sent in packets of at most kDeltaBatchRows rows.
#include <stdexcept>
#include <vector>

#include "common/ascii_text.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/client_dataset.h"
#include "sync/sql_names.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

constexpr size_t kDeltaBatchRows = 500;

packet::ClientDataSet OpenWorkingCopy(TTarkoDWSyncThread& thread, const std::string& sql) {
  std::optional<DataPacket> p = thread.OpenDWRemoteData(sql);
  if (!p) throw std::runtime_error("No data packet returned [" + sql + "]");
  return packet::ClientDataSet(*p);
}

std::string DeltaLine(const std::string& table, const char* kind, size_t count) {
  return "Full sync " + table + " " + kind + " " + std::to_string(count) + " Records      ";
}

}  // namespace

void TTarkoDWSyncThread::SendKeyedDelta(const std::string& InList, const std::string& TableName,
                                        const std::string& /*GuidField*/,
                                        const std::string& KeyField,
                                        const std::string& HospcodeField) {
  // "in ()" is no statement: an empty key list has nothing to send.
  if (TrimControlAndBlanks(InList).empty()) return;
  const std::string& t = TableName;
  const std::string& k = KeyField;
  const std::string table = QuoteName(t);
  const std::string key = QuoteName(k);

  std::optional<DataPacket> localRows =
      OpenLocalData("select * from " + table + " where " + key + " in (" + InList + ") ");
  if (!localRows) return;
  packet::ClientDataSet local(*localRows);
  packet::ClientDataSet edits =
      OpenWorkingCopy(*this, "select * from " + table + " where " + key + " in (" + InList + ")");
  edits.setIndexFieldName(k);
  const DataPacket emptyTable =
      OpenWorkingCopy(*this, "select * from " + table + "  limit 0").data();
  packet::ClientDataSet appends(emptyTable);

  size_t editCount = 0;
  size_t lastPending = 0;
  std::string editKeys;
  const auto sendEdits = [&] {
    LogTableStatus(DeltaLine(t, "Edit delta", editCount));
    if (edits.changeCount() > 0)
      ApplyDWRemoteUpdates(
          "select * from " + table + " " + " where " + key + " in (" + editKeys + ") ",
          edits.delta());
    edits.mergeChangeLog();
    editCount = 0;
    lastPending = 0;
    editKeys.clear();
  };
  const auto sendAppends = [&](const std::string& provider) {
    LogTableStatus(DeltaLine(t, "Add delta", appends.changeCount()));
    ApplyDWRemoteUpdates(provider, appends.delta());
    appends.loadFromPacket(emptyTable);
  };

  // Every edit goes before the appends: an edit finds its warehouse row by the key the row had,
  // and a new row may have taken that key over (the row's own key moved), so appending first
  // would turn the new row into an update of that row and the edit would then overwrite it.
  std::vector<size_t> newRows;
  for (local.first(); !local.eof(); local.next()) {
    const std::string value = local.fieldByName(k).asString();
    if (!edits.locate(value)) {
      newRows.push_back(local.recNo());
    } else {
      edits.edit();
      packet::CopyRecordFields(local, edits, true);
      edits.fieldByName(HospcodeField).setValue(Value(FHospitalCode));
      CheckTableDWGUID_FieldData(t, edits);
      try {
        edits.post();
      } catch (const std::exception& e) {
        LogTableStatus(std::string("Edit cds error : ") + e.what() + " " + k + "=" +
                       edits.fieldByName(k).asString());
        edits.cancel();
      }
      if (edits.changeCount() > lastPending) {
        ++editCount;
        lastPending = edits.changeCount();
        editKeys += (editKeys.empty() ? "" : ",") + dataaccess::EngineStringLiteral(value);
      }
      if (editCount == kDeltaBatchRows) sendEdits();
    }
  }
  if (editCount > 0) sendEdits();
  for (const size_t row : newRows) {
    local.setRecNo(row);
    appends.append();
    packet::CopyRecordFields(local, appends, true);
    appends.fieldByName(HospcodeField).setValue(Value(FHospitalCode));
    CheckTableDWGUID_FieldData(t, appends);
    try {
      appends.post();
    } catch (const std::exception& e) {
      LogTableStatus(std::string("Append cds error : ") + e.what() + " " + k + "=" +
                     appends.fieldByName(k).asString());
      appends.cancel();
    }
    if (appends.changeCount() == kDeltaBatchRows)
      sendAppends("select * from " + table + " limit 0");
  }
  if (appends.changeCount() > 0) sendAppends("select * from " + table + "  limit 0");
}

}  // namespace tarko::sync
