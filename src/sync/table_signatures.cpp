// Table signatures, the identity checks built on them, the status signatures, the structure
// checks and BuildLocalInList. The SQL of a signature lives in signature_sql.cpp.
#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>

#include "common/ascii_text.h"
#include "common/diagnostic_log.h"
#include "common/number_text.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/rtc_client.h"
#include "sync/signature_sql.h"
#include "sync/sql_value_literal.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// Milliseconds between two askings of the same aggregate in RemoteAggregateRow.
constexpr int kRemoteRetryPauseMs = 1000;
constexpr int kStatusChecksumErrorPauseMs = 5000;

std::string TextOf(const Value& v) {
  return packet::ValueToText(v);
}

// `part` must be given in lower case, because only `text` is lowered before the search.
bool ContainsNoCase(const std::string& text, std::string_view part) {
  return AsciiLowerCase(text).find(part) != std::string::npos;
}

// Text of column `name` in `row` of `p`; empty when there is no such column.
std::string Cell(const DataPacket& p, size_t row, std::string_view name) {
  const int at = p.fieldIndex(name);
  return at < 0 ? std::string() : TextOf(p.value(row, static_cast<size_t>(at)));
}

// A "describe" result has a row whose Field is `field` (exact) and, when `keys` is not empty,
// whose Key is one of them.
bool DescribeHas(const std::optional<DataPacket>& describe, const std::string& field,
                 std::initializer_list<std::string_view> keys) {
  // A describe that returned no packet counts as "not there", so callers cannot tell a missing
  // column from a missing answer.
  if (!describe) return false;
  bool found = false;
  for (size_t r = 0; r < describe->rowCount(); ++r) {
    if (Cell(*describe, r, "Field") != field) continue;
    const std::string key = Cell(*describe, r, "Key");
    // An empty `keys` accepts the row whatever its Key says. With {"PRI", "UNI"}, a row whose Key
    // is "MUL" is passed over.
    if (keys.size() == 0 || std::find(keys.begin(), keys.end(), key) != keys.end()) found = true;
  }
  return found;
}

// Gives the first cell as text. No packet, no row and no field all become an empty string, which
// the identity checks refuse as a signature.
std::string FirstText(const std::optional<DataPacket>& p) {
  return p && p->rowCount() > 0 && p->fieldCount() > 0 ? TextOf(p->value(0, 0)) : std::string();
}

}  // namespace

std::string TTarkoDWSyncThread::SignatureColumnList(const std::string& TableName,
                                                    const std::string& KeyField,
                                                    const std::vector<std::string>& RemoteColumns,
                                                    bool ExcludeDouble, bool IncludeKey,
                                                    const std::string& GuidField) {
  std::string list = IncludeKey ? KeyField : std::string();
  const std::optional<DataPacket> describe = OpenLocalData("describe " + QuoteName(TableName));
  for (size_t r = 0; describe && r < describe->rowCount(); ++r) {
    const std::string name = Cell(*describe, r, "Field");
    const std::string type = Cell(*describe, r, "Type");
    if (name.empty() || name == KeyField) continue;
    if (ContainsNoCase(type, "text") || ContainsNoCase(type, "blob")) continue;
    if (ExcludeDouble && ContainsNoCase(type, "double")) continue;
    if (name.find("guid") != std::string::npos && name != GuidField) continue;
    const bool remote = std::any_of(RemoteColumns.begin(), RemoteColumns.end(),
                                    [&](const std::string& c) { return EqualsNoCase(c, name); });
    if (!remote) continue;
    list += list.empty() ? name : "," + name;
  }
  return list;
}

// Takes the names from the packet's field descriptions, not from its rows, so a statement with
// "limit 0" is enough. It throws when no packet comes back; otherwise a failed query would look
// like a table without columns.
std::vector<std::string> TTarkoDWSyncThread::RemoteColumnNames(const std::string& Sql) {
  const std::optional<DataPacket> shape = OpenDWRemoteData(Sql);
  if (!shape) throw std::runtime_error("No data packet returned [" + Sql + "]");
  std::vector<std::string> names;
  for (const auto& f : shape->fields) names.push_back(f.name);
  return names;
}

std::vector<std::string> TTarkoDWSyncThread::DatacenterDescribeColumnNames(
    const std::string& TableName) {
  const std::string sql = "describe " + WarehouseTable(FHospitalCode, TableName);
  const std::optional<DataPacket> describe = OpenDatacenterRemoteData(sql);
  if (!describe) throw std::runtime_error("No data packet returned [" + sql + "]");
  std::vector<std::string> names;
  for (size_t r = 0; r < describe->rowCount(); ++r) names.push_back(Cell(*describe, r, "Field"));
  return names;
}

void TTarkoDWSyncThread::GetLocalTableChecksum(const std::string& TableName,
                                               const std::string& Columns, std::string& CheckSum,
                                               const std::string& Condition) {
  CheckSum =
      FirstText(OpenLocalData(SignatureStatement(Columns, QuoteName(TableName), Condition, "sig")));
  LogTableStatus("Local " + TableName + " Checksum = " + CheckSum);
}

// The abandon test is constantly false, so apart from a row only the termination of this thread
// ends the asking.
void TTarkoDWSyncThread::GetRemoteTableChecksum(const std::string& TableName,
                                                const std::string& Columns, std::string& CheckSum,
                                                const std::string& Condition) {
  CheckSum = RemoteTableChecksum(TableName, Columns, Condition, [] { return false; });
}

// Asks until a row arrives and has no limit on attempts, so it blocks for as long as the remote
// side fails. An empty result therefore means that the wait was stopped, not that the table is
// empty. The pair methods run this on a second thread, so `abandon` must be callable from there.
std::optional<DataPacket> TTarkoDWSyncThread::RemoteAggregateRow(
    const std::string& Sql, const std::function<bool()>& abandon) {
  const auto stop = [&] { return Terminated() || abandon(); };
  // An aggregate always has one row: no row means the transport or the server failed.
  while (!stop()) {
    try {
      std::optional<DataPacket> p = OpenDWRemoteData(Sql);
      if (p && p->rowCount() > 0) return p;
    } catch (const std::exception&) {
      // the transports report their own failures; the aggregate is simply asked again
    }
    // Looks again after the query, so a stop that came while it ran does not lead into another
    // pause.
    if (stop()) break;
    // The pause gets the same stop test as the loop, so that it need not be sat out after a stop.
    RtcClient().Clock().Pause(kRemoteRetryPauseMs, stop);
  }
  return std::nullopt;
}

std::string TTarkoDWSyncThread::RemoteTableChecksum(const std::string& TableName,
                                                    const std::string& Columns,
                                                    const std::string& Condition,
                                                    const std::function<bool()>& abandon) {
  const std::string checksum = FirstText(RemoteAggregateRow(
      SignatureStatement(Columns, WarehouseTable(FHospitalCode, TableName), Condition, "cc"),
      abandon));
  LogTableStatus("Remote " + TableName + " (" + Columns + ") Checksum = " + checksum);
  return checksum;
}

// Fills both checksums, either one after the other or with the remote scan on a second thread.
// RemoteCheckSum is assigned on the calling thread in both cases, and only after the local side
// succeeded. An exception from the local side reaches the caller.
void TTarkoDWSyncThread::GetTableChecksumPair(const std::string& TableName,
                                              const std::string& Columns,
                                              const std::string& Condition,
                                              std::string& LocalCheckSum,
                                              std::string& RemoteCheckSum) {
  if (!PairAtOnce()) {
    GetLocalTableChecksum(TableName, Columns, LocalCheckSum, Condition);
    GetRemoteTableChecksum(TableName, Columns, RemoteCheckSum, Condition);
    return;
  }
  // Atomic because this thread writes it while the remote task reads it. It is declared before the
  // future, so it is destroyed after it; the task holds a reference to it and must have ended by
  // then.
  std::atomic<bool> localFailed{false};
  auto remote = std::async(std::launch::async, [&] {
    return RemoteTableChecksum(TableName, Columns, Condition, [&] { return localFailed.load(); });
  });
  try {
    GetLocalTableChecksum(TableName, Columns, LocalCheckSum, Condition);
  } catch (...) {
    // Set before the wait. The remote side may be in its endless retry loop, and without the flag
    // the wait would last until that server answers or this thread is terminated.
    localFailed = true;
    remote.wait();
    throw;
  }
  // Waits for the remote side and rethrows here whatever exception it ended with.
  RemoteCheckSum = remote.get();
}

// Runs the full check, with its own reads, inside the logging frame of IdentityCheck. A match is
// kept in FLastMatch for ProvenOutcome.
bool TTarkoDWSyncThread::TableIsIdentical(const std::string& TableName, const std::string& KeyField,
                                          const std::string& GuidField) {
  return IdentityCheck(TableName, KeyField,
                       [&] { return TableIsIdenticalSteps(TableName, KeyField, GuidField); });
}

// Judges counts and signatures the caller has already read, so no table is scanned here. Unlike
// TableIsIdentical it leaves FLastMatch untouched, and a match found this way is not offered by
// ProvenOutcome through that field.
bool TTarkoDWSyncThread::TableIsIdenticalFrom(const std::string& TableName,
                                              const std::string& KeyField,
                                              const std::string& Columns,
                                              const CountedSignature& Local,
                                              const CountedSignature& Remote) {
  return IdentityCheck(TableName, KeyField, [&] {
    LogTableStatus("Identical check table : " + TableName);
    return IdentityVerdict(TableName, Columns, Local, Remote);
  });
}

bool TTarkoDWSyncThread::IdentityCheck(const std::string& TableName, const std::string& KeyField,
                                       const std::function<bool()>& steps) {
  const std::string method = "TableIsIdentical : " + TableName + " : " + KeyField;
  diag::MethodScope scope(method);
  bool result = false;
  try {
    result = steps();
  } catch (...) {
    diag::LogMessage("TableIsIdentical result : False");
    throw;
  }
  diag::LogMessage(std::string("TableIsIdentical result : ") + (result ? "True" : "False"));
  return result;
}

bool TTarkoDWSyncThread::TableIsIdenticalSteps(const std::string& TableName,
                                               const std::string& KeyField,
                                               const std::string& GuidField) {
  LogTableStatus("Identical check table : " + TableName);
  // Cleared before anything can fail, so a check that throws, is terminated or finds a difference
  // leaves no older match behind.
  FLastMatch.reset();
  const std::string columns = WholeTableColumns(TableName, KeyField, GuidField);
  // Taken before the scans start, so the stored time is not later than the data it vouches for.
  // Taken afterwards, it would seem to cover changes made while the scans ran.
  const packet::Timestamp readAt = LocalNow();
  // The counts come from the signature scans themselves: one full read per server, not two.
  const auto [local, remote] = CountedSignaturePair(TableName, columns, {});
  // A terminated remote read may come back without data, and comparing that would log a difference
  // nobody measured.
  if (Terminated()) return false;
  if (!IdentityVerdict(TableName, columns, local, remote)) return false;
  // FWrites is stored with the match so that ProvenOutcome can tell whether it has changed since.
  FLastMatch = MatchedCheck{TableName, columns, local, remote, readAt, FWrites};
  return true;
}

// Hands out an earlier proof of identity in place of a new scan, or nothing if none still holds.
// FModeIdentity is preferred to FLastMatch. Both are emptied by the exchange whatever the outcome,
// so a proof can be used once at most, and asking for a different table discards it too.
std::optional<TTarkoDWSyncThread::MatchedCheck> TTarkoDWSyncThread::ProvenOutcome(
    const std::string& TableName, const std::string& KeyField) {
  const std::optional<ModeIdentity> pass = std::exchange(FModeIdentity, std::nullopt);
  std::optional<MatchedCheck> skip = std::exchange(FLastMatch, std::nullopt);
  // This path relies on the table name alone: the column list is not read again, and the result
  // carries the present FWrites.
  if (pass && pass->table == TableName)
    return MatchedCheck{pass->table,
                        pass->columns,
                        {pass->local.rows, pass->local.Text()},
                        {pass->remote.rows, pass->remote.Text()},
                        pass->readAt,
                        FWrites};
  // The match is void if it belongs to another table or if FWrites has moved on since it was made.
  if (!skip || skip->table != TableName || skip->writes != FWrites) return std::nullopt;
  // The closing check's own column list, read again: a table altered since reads afresh.
  if (WholeTableColumns(TableName, KeyField) != skip->columns) return std::nullopt;
  return skip;
}

std::string TTarkoDWSyncThread::WholeTableColumns(const std::string& TableName,
                                                  const std::string& KeyField,
                                                  const std::string& GuidField) {
  return SignatureColumnList(
      TableName, KeyField,
      RemoteColumnNames("select * from " + WarehouseTable(FHospitalCode, TableName) + " limit 0"),
      true, true, GuidField);
}

// Compares counts first and signatures second. Only a match on both is recorded as proof.
bool TTarkoDWSyncThread::IdentityVerdict(const std::string& TableName, const std::string& columns,
                                         const CountedSignature& local,
                                         const CountedSignature& remote) {
  LogTableStatus("Local " + TableName +
                 " recordcount = " + FormatNumberText(std::to_string(local.count)));
  LogTableStatus("Remote " + TableName +
                 " recordcount = " + FormatNumberText(std::to_string(remote.count)));
  // Two empty tables are not called identical: 0 and 0 are equal, but their sum is 0, so the
  // result is false. Counts of 5 and 5 go on to the signatures.
  if (local.count != remote.count || local.count + remote.count == 0) return false;

  LogTableStatus("Local " + TableName + " Checksum = " + local.signature);
  LogTableStatus("Remote " + TableName + " (" + columns + ") Checksum = " + remote.signature);
  diag::LogMessage("Local CheckSUM : " + local.signature);
  diag::LogMessage("Remote CheckSUM : " + remote.signature);
  // Two empty signatures are equal as text but prove nothing, hence the extra test.
  const bool match = local.signature == remote.signature && !local.signature.empty();
  diag::LogMessage(TableName + (match ? " : Check result = OK" : " : Check result = Not match"));
  LogTableStatus(std::string(match ? "TableIsIdentical Match" : "TableIsIdentical Miss Match") +
                 " : Local " + local.signature + " Remote " + remote.signature);
  // Either count would do here, since they were found equal above.
  if (match) RecordIdentityProof(TableName, local.count);
  return match;
}

bool TTarkoDWSyncThread::TableIsIdenticalWhere(const std::string& TableName,
                                               const std::string& KeyField,
                                               const std::string& Condition,
                                               const std::string& GuidField) {
  LogTableStatus("Identical where check table : " + TableName);
  const std::string columns =
      FQuickCheckSum ? KeyField
                     : SignatureColumnList(
                           TableName, KeyField,
                           RemoteColumnNames("select * from " + QuoteName(TableName) + " limit 0"),
                           false, true, GuidField);
  const auto [local, remote] = CountedSignaturePair(TableName, columns, Condition);
  if (Terminated()) return false;
  LogTableStatus("Local = " + std::to_string(local.count) +
                 " Remote = " + std::to_string(remote.count));
  if (local.count != remote.count) return false;
  LogTableStatus("Local " + TableName + " Checksum = " + local.signature);
  LogTableStatus("Remote " + TableName + " (" + columns + ") Checksum = " + remote.signature);
  if (local.signature != remote.signature || local.signature.empty()) return false;
  RecordIdentityProof(TableName, local.count);
  LogTableStatus("Table " + TableName + "." + KeyField + " where check sum match");
  LogTableStatus("== Table " + TableName + " where check sum match ==");
  return true;
}

TTarkoDWSyncThread::CountedSignature TTarkoDWSyncThread::LocalCountedSignature(
    const std::string& TableName, const std::string& Columns, const std::string& Condition) {
  const std::optional<DataPacket> p = OpenLocalData(
      CountedSignatureStatement(Columns, QuoteName(TableName), Condition, "cc", "sig"));
  if (!p || p->rowCount() == 0) return {};
  return {ValueToInt64Or(p->value(0, 0), 0), TextOf(p->value(0, 1))};
}

TTarkoDWSyncThread::CountedSignature TTarkoDWSyncThread::RemoteCountedSignature(
    const std::string& TableName, const std::string& Columns, const std::string& Condition,
    const std::function<bool()>& abandon) {
  const std::optional<DataPacket> p = RemoteAggregateRow(
      CountedSignatureStatement(Columns, WarehouseTable(FHospitalCode, TableName), Condition, "cc",
                                "sig"),
      abandon);
  if (!p || p->fieldCount() < 2) return {};
  return {ValueToInt64Or(p->value(0, 0), 0), TextOf(p->value(0, 1))};
}

// Returns the local side first and the remote side second. The threading follows
// GetTableChecksumPair: a local failure stops the remote retries, is waited out and then rethrown.
std::pair<TTarkoDWSyncThread::CountedSignature, TTarkoDWSyncThread::CountedSignature>
TTarkoDWSyncThread::CountedSignaturePair(const std::string& TableName, const std::string& Columns,
                                         const std::string& Condition) {
  // One after the other, a local exception leaves before the remote server is asked at all.
  if (!PairAtOnce()) {
    CountedSignature local = LocalCountedSignature(TableName, Columns, Condition);
    return {local, RemoteCountedSignature(TableName, Columns, Condition, [] { return false; })};
  }
  // Shared with the remote task by reference, so it has to outlive the future declared after it.
  std::atomic<bool> localFailed{false};
  auto remote = std::async(std::launch::async, [&] {
    return RemoteCountedSignature(TableName, Columns, Condition,
                                  [&] { return localFailed.load(); });
  });
  CountedSignature local;
  try {
    local = LocalCountedSignature(TableName, Columns, Condition);
  } catch (...) {
    // Must come before the wait, or the remote retries could hold this thread up without limit.
    localFailed = true;
    remote.wait();
    throw;
  }
  return {local, remote.get()};
}

// Not a pure question: when the answer is true, the local connection has been ensured as well.
// Call it before the second thread is started, as the pair methods do.
bool TTarkoDWSyncThread::PairAtOnce() {
  // Only lines that rewrite this thread's last line may be written from both sides at once: the
  // DataSnap transport adds lines of its own, so with it the pair runs one side after the other.
  if (FUseDatacenterXELibrary) return false;
  // Opened first, so the local side adds no connection-error lines while both run.
  EnsureLocalConnection();
  return true;
}

void TTarkoDWSyncThread::GetLocalStatusChecksum(const std::string& TableName,
                                                std::string& CheckSum) {
  std::string order;
  LocalStatusChecksumOf(TableName, StatusChecksumColumns(TableName, order), CheckSum);
}

void TTarkoDWSyncThread::GetRemoteStatusChecksum(const std::string& TableName,
                                                 std::string& CheckSum) {
  std::string order;
  const std::string columns = StatusChecksumColumns(TableName, order);
  CheckSum = RemoteStatusChecksumOf(TableName, columns, order);
}

void TTarkoDWSyncThread::GetStatusChecksumPair(const std::string& TableName,
                                               std::string& LocalCheckSum,
                                               std::string& RemoteCheckSum) {
  std::string order;
  const std::string columns = StatusChecksumColumns(TableName, order);
  if (!PairAtOnce()) {
    LocalStatusChecksumOf(TableName, columns, LocalCheckSum);
    RemoteCheckSum = RemoteStatusChecksumOf(TableName, columns, order);
    return;
  }
  auto remote = std::async(std::launch::async,
                           [&] { return RemoteStatusChecksumOf(TableName, columns, order); });
  try {
    LocalStatusChecksumOf(TableName, columns, LocalCheckSum);
  } catch (...) {
    remote.wait();
    throw;
  }
  RemoteCheckSum = remote.get();
}

void TTarkoDWSyncThread::LocalStatusChecksumOf(const std::string& TableName,
                                               const std::string& Columns, std::string& CheckSum) {
  CheckSum.clear();
  // Without eligible columns the CRC statement would have an empty CONCAT: no signature.
  if (SplitColumnList(Columns).empty()) return;
  try {
    const std::optional<DataPacket> p =
        OpenLocalData(LocalStatusSignatureStatement(Columns, QuoteName(TableName)));
    if (p && p->rowCount() > 0) CheckSum = Cell(*p, 0, "crc");
  } catch (const std::exception& e) {
    LogStatus("E", e.what());
    SleepUnlessTerminated(kStatusChecksumErrorPauseMs);
  }
}

std::string TTarkoDWSyncThread::RemoteStatusChecksumOf(const std::string& TableName,
                                                       const std::string& Columns,
                                                       const std::string& OrderColumn) {
  if (SplitColumnList(Columns).empty()) return {};
  return TextOf(
      GetDWRemoteValue(RemoteStatusSignatureStatement(Columns, QuoteName(TableName), OrderColumn)));
}

std::string TTarkoDWSyncThread::StatusChecksumColumns(const std::string& TableName,
                                                      std::string& OrderColumn) {
  const std::string key = TextOf(GetDWRemoteValue(
      "select param1 from datacenter.dw_table_sync_list  where dw_table_sync_name = " +
      dataaccess::EngineStringLiteral(TableName)));
  const std::vector<std::string> remote =
      RemoteColumnNames("select * from " + QuoteName(TableName) + " limit 0");
  // The remote form is ordered by the table's own GUID column, when its warehouse copy has one.
  const auto named = std::find_if(remote.begin(), remote.end(),
                                  [&](const std::string& c) { return EqualsNoCase(c, key); });
  OrderColumn = key.empty() || named == remote.end() ? std::string() : *named;
  return SignatureColumnList(TableName, key, remote, true, false);
}

bool TTarkoDWSyncThread::RemoteFieldExists(const std::string& TableName,
                                           const std::string& FieldName) {
  return DescribeHas(OpenDWRemoteData("describe " + QuoteTableText(TableName)), FieldName, {});
}

bool TTarkoDWSyncThread::RemoteFieldIsKey(const std::string& TableName,
                                          const std::string& FieldName) {
  return DescribeHas(OpenDWRemoteData("describe " + QuoteTableText(TableName)), FieldName,
                     {"PRI", "UNI"});
}

bool TTarkoDWSyncThread::RemoteFieldIsIndexed(const std::string& TableName,
                                              const std::string& FieldName) {
  return DescribeHas(OpenDWRemoteData("describe " + QuoteTableText(TableName)), FieldName,
                     {"PRI", "UNI", "MUL"});
}

bool TTarkoDWSyncThread::LocalFieldExists(const std::string& TableName,
                                          const std::string& FieldName) {
  return DescribeHas(OpenLocalData("describe " + QuoteTableText(TableName)), FieldName, {});
}

bool TTarkoDWSyncThread::LocalFieldIsIndexed(const std::string& TableName,
                                             const std::string& FieldName) {
  return DescribeHas(OpenLocalData("describe " + QuoteTableText(TableName)), FieldName,
                     {"PRI", "UNI", "MUL"});
}

// Turns the first column of a local query into the inside of an SQL IN list. The integers 3 and 7
// become "3,7"; other values become string literals. Duplicates stay, and the list is never left
// empty.
void TTarkoDWSyncThread::BuildLocalInList(const std::string& Sql, std::string& List) {
  List.clear();
  const std::optional<DataPacket> p = OpenLocalData(Sql);
  bool numeric = false;
  if (p && p->fieldCount() > 0) {
    const packet::FieldDesc& f = p->fields[0];
    // Only integer fields of size 4 or less are written bare. Wider integers take the string
    // literal path like text.
    numeric = f.kind() == packet::FieldKind::Int && f.size <= 4;
    for (size_t r = 0; r < p->rowCount(); ++r) {
      const Value v = p->value(r, 0);
      std::string item;
      if (numeric) {
        item = TrimControlAndBlanks(TextOf(v));
        // A blank item would leave a gap such as "3,,7", which is not valid SQL; it becomes
        // "3,-1,7".
        if (item.empty()) item = "-1";
      } else {
        item = dataaccess::EngineStringLiteral(TextOf(v));
      }
      List += List.empty() ? item : "," + item;
    }
  }
  // "IN ()" is a syntax error in MySQL, so an empty result gets one placeholder item. When no
  // packet came back the type is unknown, and the text form is used.
  if (List.empty()) List = numeric ? "-999" : "\"\"";
  List = TrimControlAndBlanks(List);
}

}  // namespace tarko::sync
