// The by-hn mode: rows with hn above 0 split into buckets of about 500 by hn modulo a number
// chosen from the table's size; a bucket whose signatures differ is sent again by key, and its
// warehouse rows whose key is gone locally are deleted. The buckets visited are those of the
// local rows and those of the unit's warehouse rows, so a bucket emptied locally is emptied in
// the warehouse too. The signatures of all buckets come from one grouped query per server, run
// at the same time on both; each equals the bucket's own signature query.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/concurrent_pair.h"
#include "sync/hn_buckets.h"
#include "sync/key_list.h"
#include "sync/mode_table_shape.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

constexpr size_t kKeysPerList = 500;

// Bucket -> signature, from a grouped answer (bucket, sig, cc).
std::map<std::string, std::string> BucketSignatures(const packet::DataPacket& p) {
  std::map<std::string, std::string> out;
  const int sig = p.fieldIndex("sig");
  for (size_t r = 0; sig >= 0 && r < p.rowCount(); ++r)
    out[packet::ValueToText(p.value(r, 0))] =
        packet::ValueToText(p.value(r, static_cast<size_t>(sig)));
  return out;
}

// Local buckets in their answer's order, then those of the unit's warehouse rows that the local
// rows lack.
std::vector<std::string> BucketsToVisit(const packet::DataPacket& local,
                                        const packet::DataPacket& warehouse) {
  std::vector<std::string> buckets = ColumnTexts(local, 0);
  std::unordered_set<std::string> seen(buckets.begin(), buckets.end());
  for (std::string& b : ColumnTexts(warehouse, 0))
    if (seen.insert(b).second) buckets.push_back(std::move(b));
  return buckets;
}

}  // namespace

void TTarkoDWSyncThread::SynchronizeDWTableByHN(const std::string& TableName,
                                                const std::string& GuidField,
                                                const std::string& HcodeField, int Buckets) {
  LogTableStatus("Synchronize table : " + TableName + " by hn (" + std::to_string(Buckets) + ")");
  RequirePlainSqlName(TableName, "The table");
  RequirePlainSqlName(GuidField, "The GUID column");
  RequirePlainSqlName(HcodeField, "The hospital-code column");
  const ModeKey key = ReadModeKey(*this, TableName, GuidField, "");
  if (key.column.empty()) return;
  RequirePlainSqlName(key.column, "The key column");
  // Over the closing check's own columns: a match spares the dispatcher its second read.
  if (TableIsIdentical(TableName, GuidField)) {
    LogTableStatus("Table " + TableName + " check sum match skip");
    return;
  }

  const std::string fields = ReadModeSignatureColumns(*this, TableName, key.column, GuidField);
  const std::string table = QuoteName(TableName);
  const std::string keyName = QuoteName(key.column);
  const int64_t m =
      hn_buckets::Modulus(ValueToInt64Or(GetLocalValue("select count(*) as cc from " + table), 0));
  const std::string mine =
      QuoteName(HcodeField) + " = " + dataaccess::EngineStringLiteral(FHospitalCode);
  const std::string signatures = hn_buckets::SignaturesSql(table, fields, m);
  EnsureLocalConnection();  // opened first, so the remote side's status lines stay on this line
  auto [local, remote] = RunConcurrently(
      [&] { return RequiredPacket(OpenLocalData(signatures)); },
      [&] {
        return std::make_pair(
            RequiredPacket(OpenDWRemoteData(signatures)),
            RequiredPacket(OpenDWRemoteData(hn_buckets::BucketsSql(table, m, mine))));
      });
  const std::map<std::string, std::string> localSigs = BucketSignatures(local);
  const std::map<std::string, std::string> remoteSigs = BucketSignatures(remote.first);
  const auto sigOf = [](const std::map<std::string, std::string>& sigs, const std::string& b) {
    const auto at = sigs.find(b);
    return at == sigs.end() ? std::string() : at->second;
  };

  // Differing buckets of a table that narrows: cut into sub-ranges after the walk.
  std::vector<narrow::Parent> narrowed;
  const narrow::ValueKind narrowKind = KeyedValueKind(key.column, key.type);
  for (const std::string& bucket : BucketsToVisit(local, remote.second)) {
    const std::string condition = hn_buckets::BucketCondition(m, bucket);
    const std::string localSig = sigOf(localSigs, bucket);
    const std::string remoteSig = sigOf(remoteSigs, bucket);
    LogTableStatus("Local " + TableName + " Checksum = " + localSig);
    LogTableStatus("Remote " + TableName + " (" + fields + ") Checksum = " + remoteSig);
    if (localSig == remoteSig) continue;
    if (FNarrowMaxRows > 0) {
      narrowed.push_back(narrow::WholeParent(narrowKind, condition, bucket));
      continue;
    }

    const packet::DataPacket rows =
        RequiredPacket(OpenLocalData("select " + keyName + "," + QuoteName(GuidField) + " from " +
                                     table + " where " + condition));
    LogTableStatus(TableName + "hn mod " + std::to_string(m) + " =" + bucket +
                   " All records = " + std::to_string(rows.rowCount()));
    for (const KeyList& list :
         KeyLists(ColumnTexts(rows, 0), SendKeyQuoting(key.column, key.type), kKeysPerList))
      SendKeyedDelta(list.text, TableName, GuidField, key.column, HcodeField);

    // Warehouse rows of the bucket whose key is gone locally. By key, not by GUID: a GUID that a
    // deleted row shared with another row of the bucket would keep the deleted row for good. The
    // bucket condition keeps a row another bucket has just moved out of this one.
    const std::vector<std::string> localKeys = ColumnTexts(rows, 0);
    const std::unordered_set<std::string> present(localKeys.begin(), localKeys.end());
    std::vector<std::string> gone;
    for (std::string& k :
         ColumnTexts(RequiredPacket(OpenDWRemoteData("select " + keyName + " from " + table +
                                                     " where " + mine + " and " + condition)),
                     0))
      if (!present.contains(k)) gone.push_back(std::move(k));
    if (gone.empty()) continue;
    LogTableStatus("Full sync " + TableName + " Delete delta " + std::to_string(gone.size()) +
                   " Records      ");
    ExecDWRemoteSQL(
        "", "DELETE from " + table + " where " + mine + "  and " + keyName + " IN (" +
                KeyLists(gone, SendKeyQuoting(key.column, key.type), gone.size()).front().text +
                ")  and " + condition);
  }
  SendNarrowedParents({.table = TableName,
                       .columns = fields,
                       .parentExpression = hn_buckets::BucketExpression(m),
                       .keyColumn = key.column,
                       .keyType = key.type,
                       .guid = GuidField,
                       .hcode = HcodeField,
                       .warehouseRestriction = mine},
                      narrowed);
}

}  // namespace tarko::sync
