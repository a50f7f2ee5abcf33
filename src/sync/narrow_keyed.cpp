// Narrowing in the by-date and by-hn modes: the differing days or buckets are the parents; the
// rows of the differing sub-ranges are sent by key, and the warehouse rows of those sub-ranges
// whose key is gone locally are deleted.
#include <unordered_set>

#include "sync/key_list.h"
#include "sync/narrow_levels.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

constexpr int64_t kRowsPerSend = 500;
constexpr size_t kPiecesPerSend = 200;
constexpr size_t kKeysPerList = 500;

}  // namespace

narrow::ValueKind KeyedValueKind(const std::string& keyColumn, const std::string& keyType) {
  return SendKeyQuoting(keyColumn, keyType) == KeyQuoting::Bare && keyType == "int"
             ? narrow::ValueKind::Integer
             : narrow::ValueKind::Hashed;
}

void TTarkoDWSyncThread::SendNarrowedParents(const NarrowedKeySend& s,
                                             const std::vector<narrow::Parent>& parents) {
  if (parents.empty()) return;
  NarrowRequest request;
  const std::string table = QuoteName(s.table);
  const std::string key = QuoteName(s.keyColumn);
  request.name = s.table;
  request.statement = {
      table, s.columns, {s.keyColumn, KeyedValueKind(s.keyColumn, s.keyType)}, s.parentExpression};
  request.warehouse = WarehouseTable(FHospitalCode, s.table);
  request.parents = parents;
  request.maxRows = FNarrowMaxRows;
  const KeyQuoting quoting = SendKeyQuoting(s.keyColumn, s.keyType);
  const std::string restriction =
      s.warehouseRestriction.empty() ? std::string() : s.warehouseRestriction + " and ";

  for (const std::vector<narrow::Piece>& batch :
       narrow::BatchPieces(NarrowDifferences(request), kRowsPerSend, kPiecesPerSend)) {
    if (Terminated()) return;
    const std::string condition =
        narrow::PiecesCondition(request.statement.key, request.parents, batch);
    const std::vector<std::string> localKeys = ColumnTexts(
        RequiredPacket(OpenLocalData("select " + key + " from " + table + " where " + condition)),
        0);
    LogTableStatus(s.table + " narrowed All records = " + std::to_string(localKeys.size()));
    for (const KeyList& list : KeyLists(localKeys, quoting, kKeysPerList))
      SendKeyedDelta(list.text, s.table, s.guid, s.keyColumn, s.hcode);

    // Warehouse rows of the sub-ranges whose key is gone locally; the condition keeps a row that
    // another sub-range has just moved out of these.
    const std::unordered_set<std::string> present(localKeys.begin(), localKeys.end());
    std::vector<std::string> gone;
    for (std::string& value :
         ColumnTexts(RequiredPacket(OpenDWRemoteData("select " + key + " from " + table +
                                                     " where " + restriction + condition)),
                     0))
      if (!present.contains(value)) gone.push_back(std::move(value));
    for (const KeyList& list : KeyLists(gone, quoting, kKeysPerList)) {
      LogTableStatus("Full sync " + s.table + " Delete delta " + std::to_string(list.count) +
                     " Records      ");
      ExecDWRemoteSQL("", "DELETE from " + table + " where " + restriction + key + " IN (" +
                              list.text + ")  and " + condition);
    }
  }
}

}  // namespace tarko::sync
