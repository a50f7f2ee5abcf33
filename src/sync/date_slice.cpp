#include "sync/date_slice.h"

#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/by_date_sql.h"
#include "sync/key_list.h"
#include "sync/signature_sql.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

constexpr size_t kKeysPerList = 500;

std::string DeleteLine(const DateSlice& s, DateSliceForm form, size_t n) {
  const std::string where = form == DateSliceForm::LastBatch ? "[" + s.xDateFieldList + "]" : "";
  return "Full sync " + s.xtable_name + where + " Delete delta " + std::to_string(n) +
         " Records      ";
}

// The slice's signature on one side: the rows of all its days as one group.
std::string SliceSignature(const packet::DataPacket& p) {
  if (p.rowCount() == 0) return {};
  const int sig = p.fieldIndex("sig");
  return sig < 0 ? std::string() : packet::ValueToText(p.value(0, static_cast<size_t>(sig)));
}

}  // namespace

void SendDateSlice(TTarkoDWSyncThread& on, const DateSlice& s, DateSliceForm form) {
  const std::string inDays = by_date::InDays(s.xDateFieldName, s.xDateFieldList);
  const std::string table = dataaccess::QuoteIdentifier(s.xtable_name);
  const std::string keyColumn = dataaccess::QuoteIdentifier(s.xpk_name);

  // Local rows of the days, sent by key.
  const std::vector<std::string> localKeys =
      ColumnTexts(RequiredPacket(on.OpenLocalData(
                      by_date::KeyAndGuidSql(s.xtable_name, s.xpk_name, s.xremote_guid, inDays))),
                  0);
  on.LogTableStatus(s.xtable_name + " Date " + s.xDateFieldList +
                    " All records = " + std::to_string(localKeys.size()));
  KeyListBuilder keys(SendKeyQuoting(s.xpk_name, s.xpk_type), kKeysPerList);
  for (const std::string& key : localKeys) {
    if (!keys.Add(key)) continue;
    const std::string list = keys.Take();
    // A full list first drops warehouse rows of its keys that carry another day.
    if (form == DateSliceForm::Slice)
      on.ExecDWRemoteSQL("", "delete from " + table + " where " + keyColumn + " in (" + list +
                                 ") and " + dataaccess::QuoteIdentifier(s.xDateFieldName) +
                                 " not in (" + s.xDateFieldList + ") ");
    on.SendKeyedDelta(list, s.xtable_name, s.xremote_guid, s.xpk_name, s.xhcode_field);
  }
  if (!keys.Empty())
    on.SendKeyedDelta(keys.Take(), s.xtable_name, s.xremote_guid, s.xpk_name, s.xhcode_field);

  // Warehouse rows of the days whose key is gone locally. The delete names the days too: a row
  // another slice has just moved to its own day is not this slice's to delete.
  const std::unordered_set<std::string> present(localKeys.begin(), localKeys.end());
  std::vector<std::string> gone;
  for (std::string& value : ColumnTexts(
           RequiredPacket(on.OpenDWRemoteData(by_date::KeysSql(s.xtable_name, s.xpk_name, inDays))),
           0))
    if (!present.contains(value)) gone.push_back(std::move(value));
  const size_t perDelete = form == DateSliceForm::Slice ? kKeysPerList : gone.size();
  for (const KeyList& list : KeyLists(gone, DeleteKeyQuoting(s.xpk_type), perDelete)) {
    on.LogTableStatus(DeleteLine(s, form, list.count));
    on.ExecDWRemoteSQL("", "DELETE from " + table + " where " + keyColumn + " IN (" + list.text +
                               ")  and " + inDays);
  }
  if (form == DateSliceForm::LastBatch) return;

  // Check: nothing is sent again here; a day that still differs is compared in the next run.
  const std::string sql = SignatureStatement(s.xws_string, table, inDays, "sig");
  const bool same = SliceSignature(RequiredPacket(on.OpenDWRemoteData(sql))) ==
                    SliceSignature(RequiredPacket(on.OpenLocalData(sql)));
  on.LogStatus("I", (same ? "Sync done date : " : "Data not match date : ") + s.xDateFieldList +
                        (same ? "" : " Repeat send..."));
}

}  // namespace tarko::sync
