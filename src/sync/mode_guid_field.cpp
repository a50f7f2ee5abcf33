// Full-table mode for small tables: the local and the warehouse rows are matched by the table's
// GUID column in memory; gone rows are deleted, the others edited or appended, in deltas of at
// most 500 rows.
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/guid_text_sql.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using dataaccess::QuoteIdentifier;
using packet::ClientDataSet;

// Shared by the delete, edit and append batches. The tests against it use ==, which works because
// each loop pass adds at most one row before testing.
constexpr size_t kDeltaRows = 500;
constexpr size_t kPkListShown = 100;
constexpr int kCountPauseMs = 500;
constexpr int kPostErrorPauseMs = 1000;

// The quoted GUIDs of one delta, joined with ",".
class GuidList {
 public:
  // The comma goes in only once there is text, so the list never starts with one. An empty list
  // would yield "in ()", which is no valid SQL, so the senders run only with a count above zero.
  void Add(const std::string& guid) {
    if (!text_.empty()) text_ += ",";
    text_ += SqlTextLiteral(guid);
    ++count_;
  }
  const std::string& Text() const { return text_; }
  size_t Count() const { return count_; }
  void Clear() {
    text_.clear();
    count_ = 0;
  }

 private:
  std::string text_;
  size_t count_ = 0;
};

// A row whose post fails is dropped from the pending changes and the loop goes on with the next
// one. No error reaches the caller; SendFullTableRows notices by comparing the change count.
void PostOrCancel(ClientDataSet& data) {
  try {
    data.post();
  } catch (const std::exception&) {
    data.cancel();
  }
}

}  // namespace

ClientDataSet TTarkoDWSyncThread::OpenLocalDataSet(const std::string& sql) {
  std::optional<DataPacket> packet = OpenLocalData(sql);
  if (!packet) throw std::runtime_error("No data packet returned [" + sql + "]");
  return ClientDataSet(*packet);
}

ClientDataSet TTarkoDWSyncThread::OpenDWDataSet(const std::string& sql) {
  std::optional<DataPacket> packet = OpenDWRemoteData(sql);
  if (!packet) throw std::runtime_error("No data packet returned [" + sql + "]");
  return ClientDataSet(*packet);
}

void TTarkoDWSyncThread::DoSyncFullTableGuidField(const std::string& TableName,
                                                  const std::string& GuidField) {
  LogTableStatus("DoSyncFullTableGuidField Sync table : " + TableName + " : " + GuidField);
  RequirePlainSqlName(GuidField, "The GUID column");
  if (TableIsIdentical(TableName, GuidField)) {
    LogTableStatus("== Table " + TableName + " check sum match ==");
    return;
  }
  FillEmptyLocalGuids(TableName, GuidField);

  ClientDataSet local = OpenLocalDataSet("select * from " + QuoteName(TableName));
  local.setIndexFieldName(GuidField);
  const std::string warehouse = WarehouseTable(FHospitalCode, TableName);

  const std::string noCodeSql =
      "select * from " + warehouse + " where `hospcode` = \"\" or `hospcode` is null";
  ClientDataSet noCode = OpenDWDataSet(noCodeSql);
  while (noCode.recordCount() > 0) {
    noCode.first();
    noCode.remove();
  }
  if (noCode.changeCount() > 0) ApplyDWRemoteUpdates(noCodeSql, noCode.delta());

  ClientDataSet remote = OpenDWDataSet("select * from " + warehouse + " ");
  LogTableStatus("Local : " + std::to_string(local.recordCount()) +
                 " Remote : " + std::to_string(remote.recordCount()) + " Guid : " + GuidField);
  HoldLine(kCountPauseMs);
  DeleteGoneWarehouseRows(TableName, GuidField, local, remote);
  if (Terminated()) return;
  SendFullTableRows(TableName, GuidField, local);
}

void TTarkoDWSyncThread::FillEmptyLocalGuids(const std::string& TableName,
                                             const std::string& GuidField) {
  // Rows whose GUID is the empty text get a new one; NULL GUIDs are left alone, and so are blank
  // ones (which the column's collation takes for empty).
  const std::string g = QuoteIdentifier(GuidField);
  const std::string empty = g + " = \"\" and length(" + g + ") = 0";
  if (ValueToInt64Or(GetLocalValue("select count(*) as cc from " + QuoteIdentifier(TableName) +
                                   " where " + empty),
                     0) == 0)
    return;
  ShowHospitalWrite(
      "Filled",
      WriteHospitalRows(FillGuidsSql(TableName, GuidField, empty, KeepOnUpdateColumns(TableName)),
                        true),
      "GUID value(s)", TableName);
}

void TTarkoDWSyncThread::DeleteGoneWarehouseRows(const std::string& TableName,
                                                 const std::string& GuidField, ClientDataSet& local,
                                                 ClientDataSet& remote) {
  const size_t guid = remote.fieldByName(GuidField).index();
  GuidList gone;
  const auto send = [&] {
    LogTableStatus(TableName + " Delete delta : " + std::to_string(gone.Count()) + " records");
    ApplyDWRemoteUpdates("select * from " + QuoteName(TableName) + "  where " +
                             QuoteName(GuidField) + " in (" + gone.Text() + ") ",
                         remote.delta());
    remote.mergeChangeLog();
    gone.Clear();
  };
  for (size_t row = remote.recordCount(); row > 0 && !Terminated(); --row) {
    remote.setRecNo(row);
    const std::string value = packet::ValueToText(remote.currentValue(guid));
    if (local.locate(value)) continue;
    remote.setRecNo(row);
    gone.Add(value);
    remote.remove();
    if (gone.Count() == kDeltaRows) send();
  }
  if (gone.Count() > 0) send();
}

void TTarkoDWSyncThread::SendFullTableRows(const std::string& TableName,
                                           const std::string& GuidField, ClientDataSet& local) {
  const std::string table = QuoteName(TableName);
  const std::string warehouse = WarehouseTable(FHospitalCode, TableName);
  ClientDataSet remote = OpenDWDataSet("select * from " + warehouse + " ");
  remote.setIndexFieldName(GuidField);
  ClientDataSet append = OpenDWDataSet("select * from " + warehouse + " limit 0");
  const std::string appendSql = "select * from " + table + "  limit 0";
  const size_t guid = local.fieldByName(GuidField).index();

  GuidList edited;
  GuidList appended;
  size_t editChanges = 0;
  const auto sendEdits = [&] {
    LogTableStatus(TableName + " Edit delta : " + std::to_string(remote.changeCount()) +
                   " records");
    ApplyDWRemoteUpdates("select * from " + table + "  where " + QuoteName(GuidField) + " in (" +
                             edited.Text() + ") ",
                         remote.delta());
    remote.mergeChangeLog();
    edited.Clear();
    editChanges = 0;
  };
  const auto sendAppends = [&] {
    LogTableStatus(TableName + " Append delta : " + std::to_string(append.changeCount()) +
                   " records");
    ApplyDWRemoteUpdates(appendSql, append.delta());
  };

  // Every edit goes before the appends: an edit finds its warehouse row by the key the row had,
  // and a new row may have taken that key over (the row's own key moved); appended first, it
  // would be turned into an update of that row and then overwritten by the edit.
  std::vector<size_t> newRows;
  for (local.first(); !local.eof() && !Terminated(); local.next()) {
    const std::string value = packet::ValueToText(local.currentValue(guid));
    if (!remote.locate(value)) {
      newRows.push_back(local.recNo());
      continue;
    }
    remote.edit();
    packet::CopyRecordFields(local, remote, true);
    remote.fieldByName("hospcode").setValue(FHospitalCode);
    PostOrCancel(remote);
    if (remote.changeCount() > editChanges) {
      editChanges = remote.changeCount();
      edited.Add(value);
      if (edited.Count() == kDeltaRows) sendEdits();
    }
  }
  if (Terminated()) return;
  if (edited.Count() > 0) sendEdits();

  for (const size_t row : newRows) {
    if (Terminated()) return;
    local.setRecNo(row);
    const std::string value = packet::ValueToText(local.currentValue(guid));
    const size_t before = append.changeCount();
    append.append();
    packet::CopyRecordFields(local, append, true);
    append.fieldByName("hospcode").setValue(FHospitalCode);
    try {
      append.post();
    } catch (const std::exception& e) {
      LogTableStatus(std::string("post error : ") + e.what());
      SleepUnlessTerminated(kPostErrorPauseMs);
      append.cancel();
    }
    if (append.changeCount() > before) appended.Add(value);
    if (append.changeCount() == kDeltaRows) {
      sendAppends();
      LogTableStatus("check pk list : " + appended.Text().substr(0, kPkListShown));
      append = OpenDWDataSet("select * from " + table + " limit 0");
      appended.Clear();
    }
  }
  if (Terminated()) return;
  if (append.changeCount() > 0) sendAppends();
  LogTableStatus("Sync done " + TableName);
}

}  // namespace tarko::sync
