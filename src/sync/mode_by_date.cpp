// The by-date mode: the table compared day by day with one grouped signature query per server;
// days that differ are sent again in full by key, in date-slice threads beside the mode when
// places are free, and on the mode's own thread when none is (so it never waits for a place
// while it holds one). The mode waits for its slices before the NULL-day slice, so the table is
// complete when it returns. Rows without a date are a day of their own (the NULL day), compared
// and sent like the others; the hospital's dates are never changed.
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/by_date_sql.h"
#include "sync/concurrent_pair.h"
#include "sync/date_slice.h"
#include "sync/date_slice_group.h"
#include "sync/day_batches.h"
#include "sync/key_list.h"
#include "sync/mode_table_shape.h"
#include "sync/sql_names.h"
#include "sync/sync_places.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_single_table_sync_date_field_thread.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

constexpr const char* kNoDay = "1899-12-30";  // what an empty date reads as
constexpr size_t kKeysPerList = 500;

struct DaySignature {
  std::string sig;
  std::string count;
};

// Day -> signature and count, from a grouped answer (day, sig, cc), keeping the answer's order.
struct DaySet {
  std::vector<std::string> order;
  std::map<std::string, DaySignature> byDay;
};

DaySet ReadDays(const packet::DataPacket& p) {
  DaySet set;
  if (p.fieldCount() < 3) return set;
  const int sig = p.fieldIndex("sig");
  const int cc = p.fieldIndex("cc");
  for (size_t r = 0; r < p.rowCount(); ++r) {
    std::string day = packet::ValueToText(p.value(r, 0));
    set.order.push_back(day);
    set.byDay[day] = {packet::ValueToText(p.value(r, static_cast<size_t>(sig < 0 ? 1 : sig))),
                      packet::ValueToText(p.value(r, static_cast<size_t>(cc < 0 ? 2 : cc)))};
  }
  return set;
}

}  // namespace

void TTarkoDWSyncThread::StartDateSlice(const DateSlice& slice,
                                        const std::shared_ptr<DateSliceGroup>& group) {
  // No free place: this thread sends the slice itself, in the place it already holds.
  if (!TryTakeSyncPlace()) {
    SendDateSlice(*this, slice, DateSliceForm::Slice);
    return;
  }
  auto thread = std::make_unique<TTarkoDWSingleTableSyncDateFieldThread>(MyConnection().settings(),
                                                                         FListView, FSQLConnection);
  try {
    CopyTableThreadSettingsTo(*thread);
    thread->FHospitalCode = FHospitalCode;
    thread->FMdatabase = FMdatabase;
    thread->FUseDatacenterXELibrary = FUseDatacenterXELibrary;
    thread->FRTCDatacenterAddr = FRTCDatacenterAddr;
    thread->FRTCDatacenterPort = FRTCDatacenterPort;
    thread->FQuickCheckSum = FQuickCheckSum;
    thread->Slice = slice;
    thread->SetGroup(group);
    thread->SetFreeOnTerminate(true);
    group->Joined(thread.get());
    diag::LogMessage("Start sync date thread : " + slice.xtable_name +
                     " date : " + slice.xDateFieldList);
    thread->Start();
    thread.release();
  } catch (...) {
    group->Left(thread.get(), "not started");
    GiveBackSyncPlace();
    throw;
  }
}

namespace {

bool TableMatches(TTarkoDWSyncThread& on, const std::string& TableName, const std::string& KeyField,
                  const std::string& GuidField, const std::string& DateField,
                  const std::string& MinDay) {
  // Over the closing check's own columns: a match spares the dispatcher its second read.
  if (MinDay == "1900-01-01") return on.TableIsIdentical(TableName, GuidField);
  if (!on.TableIsIdenticalWhere(TableName, KeyField, by_date::FromOrNoDay(DateField, MinDay),
                                GuidField))
    return false;
  // The days compared are the same; warehouse rows before the first day kept must be gone too.
  const bool olderGone =
      ValueToInt64Or(on.GetDWRemoteValue("select count(*) as cc from " +
                                         dataaccess::QuoteIdentifier(TableName) + " where " +
                                         dataaccess::QuoteIdentifier(DateField) + "<" +
                                         dataaccess::EngineStringLiteral(MinDay, '"')),
                     1) == 0;
  if (!olderGone) on.ForgetIdentityProof(TableName);
  return olderGone;
}

void SendDays(TTarkoDWSyncThread& on, const std::vector<DayRows>& kept, const DateSlice& shape) {
  const std::string remembered = on.CurrentDWTableName;
  auto group = std::make_shared<DateSliceGroup>();
  const auto stop = [&on] { return on.Terminated(); };
  const std::string total = std::to_string(kept.size());
  try {
    size_t position = 0;
    for (const DayBatch& batch : BatchDays(kept)) {
      for (const std::string& day : batch.days) {
        ++position;
        on.CurrentDWTableName =
            remembered + "-" + day + " [" + std::to_string(position) + "/" + total + "]";
        DateSlice slice = shape;
        slice.xDateFieldList = DayListText(batch.days);
        if (position == batch.lastPosition) {
          if (batch.closedByLimit) {
            on.StartDateSlice(slice, group);
          } else {
            SendDateSlice(on, slice, DateSliceForm::LastBatch);
          }
        }
        on.LogStatus("I", "Processing status : " + shape.xtable_name + " : " +
                              std::to_string(position) + "/" + total);
      }
    }
  } catch (...) {
    on.CurrentDWTableName = remembered;
    group->WaitForAll(stop);
    throw;
  }
  on.CurrentDWTableName = remembered;
  group->WaitForAll(stop);
  const std::vector<std::string> failures = group->Failures();
  if (!failures.empty()) throw std::runtime_error("Date slice not sent : " + failures.front());
}

void SendNullDays(TTarkoDWSyncThread& on, const std::string& TableName, const ModeKey& key,
                  const std::string& GuidField, const std::string& DateField,
                  const std::string& HcodeField, const std::string& fields) {
  const std::string isNull = by_date::NoDay(DateField);
  std::string localSig;
  std::string remoteSig;
  on.GetTableChecksumPair(TableName, fields, isNull, localSig, remoteSig);
  if (localSig == remoteSig) return;

  const packet::DataPacket local = RequiredPacket(
      on.OpenLocalData(by_date::KeyAndGuidSql(TableName, key.column, GuidField, isNull)));
  on.LogTableStatus(TableName + " Date NULL All records = " + std::to_string(local.rowCount()));
  for (const KeyList& list :
       KeyLists(ColumnTexts(local, 0), SendKeyQuoting(key.column, key.type), kKeysPerList))
    on.SendKeyedDelta(list.text, TableName, GuidField, key.column, HcodeField);

  const std::vector<std::string> localGuids = ColumnTexts(local, 1);
  const std::unordered_set<std::string> present(localGuids.begin(), localGuids.end());
  std::vector<std::string> gone;
  const std::string mine = dataaccess::QuoteIdentifier(HcodeField) + " = " +
                           dataaccess::EngineStringLiteral(on.FHospitalCode);
  const std::string table = dataaccess::QuoteIdentifier(TableName);
  const std::string guid = dataaccess::QuoteIdentifier(GuidField);
  for (std::string& value :
       ColumnTexts(RequiredPacket(on.OpenDWRemoteData("select " + guid + " from " + table +
                                                      " where " + mine + " and " + isNull)),
                   0))
    if (!present.contains(value)) gone.push_back(std::move(value));
  if (gone.empty()) return;
  const std::vector<KeyList> lists = KeyLists(gone, KeyQuoting::Quoted, gone.size());
  on.LogTableStatus("Full sync " + TableName + " Delete delta " + std::to_string(gone.size()) +
                    " Records      ");
  on.ExecDWRemoteSQL("", "DELETE from " + table + " where " + mine + "  and " + guid + " IN (" +
                             lists.front().text + ")  and " + isNull);
}

}  // namespace

void TTarkoDWSyncThread::SynchronizeDWTableBySQLDate(const std::string& TableName,
                                                     const std::string& GuidField,
                                                     const std::string& DateField,
                                                     const std::string& HcodeField,
                                                     const packet::Timestamp& MinDate) {
  const std::string minDay = SqlDateText(MinDate);
  diag::EnterMethod("SynchronizeDWTableBySQLDate : " + TableName + " : " + GuidField + " : " +
                    DateField + " Min date : " + minDay);
  LogTableStatus("Synchronize table : " + TableName + " by date");
  RequirePlainSqlName(TableName, "The table");
  RequirePlainSqlName(GuidField, "The GUID column");
  RequirePlainSqlName(DateField, "The date column");
  RequirePlainSqlName(HcodeField, "The hospital-code column");

  const ModeKey key = ReadModeKey(*this, TableName, GuidField, "varchar");
  if (key.column.empty()) return;
  RequirePlainSqlName(key.column, "The key column");

  // The NULL day stays as it is on both sides and is compared last, as a day of its own. Its
  // local count is read first all the same: a date column the table lacks fails there, once,
  // instead of in a remote read that is asked again until the datacenter answers.
  const int64_t localNulls = ValueToInt64(GetLocalValue("select count(*) as cc from " +
                                                        dataaccess::QuoteIdentifier(TableName) +
                                                        " where " + by_date::NoDay(DateField)));
  diag::LogMessage("Rows without a date in " + TableName + " : " + std::to_string(localNulls));

  if (TableMatches(*this, TableName, key.column, GuidField, DateField, minDay)) {
    LogTableStatus("Table " + TableName + " check sum match skip");
    return;
  }

  const std::string fields = ReadModeSignatureColumns(*this, TableName, key.column, GuidField);
  // Both servers group their days at the same time.
  LogTableStatus("Checking local md5 group by " + DateField);
  LogTableStatus("Checking remote md5 group by " + DateField);
  EnsureLocalConnection();  // opened first, so the remote side's status lines stay on this line
  auto [local, warehouse] = RunConcurrently(
      [&] {
        return ReadDays(RequiredPacket(
            OpenLocalData(by_date::LocalDaysSql(TableName, DateField, fields, minDay))));
      },
      [&] {
        return ReadDays(RequiredPacket(
            OpenDWRemoteData(by_date::WarehouseDaysSql(TableName, DateField, fields))));
      });
  LogTableStatus("Receive : " + std::to_string(warehouse.order.size()) + " Records");

  // Warehouse days that are gone locally (or lie before the first day kept).
  for (const std::string& day : warehouse.order) {
    const auto at = local.byDay.find(day);
    if ((at != local.byDay.end() && at->second.count != "0") || day == kNoDay) continue;
    LogTableStatus("Remove data from " + TableName + " date " + day);
    ExecDWRemoteSQL(
        "", "delete from " +
                dataaccess::TableName{WarehouseDatabase(FHospitalCode), TableName}.Quoted() +
                " where " + dataaccess::QuoteIdentifier(DateField) + " = " +
                dataaccess::EngineStringLiteral(day) + " ");
  }

  // Days that match are not sent.
  std::vector<DayRows> kept;
  for (const std::string& day : local.order) {
    try {
      const DaySignature& mine = local.byDay.at(day);
      const auto theirs = warehouse.byDay.find(day);
      if (theirs == warehouse.byDay.end()) {
        LogTableStatus("Table " + TableName + " data in date " + day +
                       " not found  Local = " + mine.count);
      } else if (theirs->second.sig == mine.sig && theirs->second.count == mine.count) {
        LogTableStatus("Table " + TableName + " data in date " + day +
                       " Match  Local = " + mine.count + " , Remote = " + theirs->second.count);
        continue;
      } else {
        LogTableStatus("Table " + TableName + " data in date " + day +
                       " not match mark as recheck Local = " + mine.count +
                       " , Remote = " + theirs->second.count);
      }
      kept.push_back({day, ValueToInt64Or(mine.count, 0)});
    } catch (const std::exception& e) {
      LogTableStatus(e.what());
    }
  }

  if (FNarrowMaxRows > 0) {
    // The differing days cut into sub-ranges; only their rows are sent, on this thread.
    std::vector<narrow::Parent> days;
    for (const DayRows& day : kept)
      days.push_back(narrow::WholeParent(KeyedValueKind(key.column, key.type),
                                         by_date::InDays(DateField, DayListText({day.day})),
                                         day.day));
    SendNarrowedParents({.table = TableName,
                         .columns = fields,
                         .parentExpression = DateField,
                         .keyColumn = key.column,
                         .keyType = key.type,
                         .guid = GuidField,
                         .hcode = HcodeField,
                         .warehouseRestriction = ""},
                        days);
  } else {
    SendDays(*this, kept,
             {.xpk_name = key.column,
              .xremote_guid = GuidField,
              .xtable_name = TableName,
              .xDateFieldName = DateField,
              .xDateFieldList = "",  // each slice's own days
              .xpk_type = key.type,
              .xhcode_field = HcodeField,
              .xws_string = fields});
  }
  SendNullDays(*this, TableName, key, GuidField, DateField, HcodeField, fields);
}

}  // namespace tarko::sync
