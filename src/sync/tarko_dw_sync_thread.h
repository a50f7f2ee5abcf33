// TTarkoDWSyncThread: the synchronization engine thread. It owns its local connection and its
// remote-function client; its operations live in several source files:
//   tarko_dw_sync_thread.cpp  life cycle, ShowStatus / LogStatus / LogTableStatus
//   sync_local_access.cpp     OpenLocalData, GetLocalValue, ExecLocalSQL, ApplyLocalUpdates, ...
//                             behind the load gate (dataaccess/mysql/load_gate.h)
//   sync_remote_access.cpp    OpenDWRemoteData, CallGetCDSDB, ApplyDWRemoteUpdates, DataSnap, ...
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/worker_thread.h"
#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/data_packet.h"
#include "status/progress_view.h"
#include "status/status_view.h"
#include "sync/cycle_table_outcomes.h"
#include "sync/date_slice.h"
#include "sync/date_slice_group.h"
#include "sync/held_status_line.h"
#include "sync/key_range_split.h"
#include "sync/narrow_first_pass.h"
#include "sync/narrow_request.h"
#include "sync/split_table.h"
#include "sync/table_mode_rules.h"
#include "sync/table_run_plan.h"

namespace tarko::dataaccess {
class MySqlConnection;
}  // namespace tarko::dataaccess
namespace tarko::remote {
class RtcClient;
class DataSnapConnection;
}  // namespace tarko::remote

namespace tarko::sync {

class TableThreadGroup;

using packet::DataPacket;
using packet::Value;
using status::StatusLine;
using status::StatusView;

// --- Cycle: construction settings, the outcome of a cycle and the table-work hooks ---
class TTarkoDWSyncThread;

struct SyncThreadSettings {
  dataaccess::ConnectionSettings local;  // the thread's own local connection
  StatusView* statusView = nullptr;
  remote::DataSnapConnection* sqlConnection = nullptr;  // the front end's, lent
  status::ProgressView* progressBar = nullptr;          // may be none
  std::string unitSecret;                               // from the configuration
  std::string datacenterSecureKey;                      // from the configuration
  std::string caFile;  // CA bundle for an https gateway; empty: the system's
  // Also point the worker base's shared client at the gateway (the main sync thread does).
  bool configureBaseClient = false;
};

// How the last cycle attempt ended.
enum class CycleOutcome {
  None,                   // no attempt finished yet
  Completed,              // every table step ran
  SessionIncomplete,      // no gateway address or port configured
  AccessRefused,          // the unit is not in dw_hospcode_allow
  AgentLockHeld,          // another computer works for the unit
  DatacenterUnreachable,  // the gateway did not answer
  Failed,                 // an error left the cycle
};

// The cycle's table work, done by the GUID maintenance and the table scheduler; each hook may be
// empty (nothing to do).
struct CycleTableWork {
  std::function<void(TTarkoDWSyncThread&)> guidCleanup;
  std::function<void(TTarkoDWSyncThread&)> runTableSynchronization;
};

// The local clock now, and the zero date-time (1899-12-30) of a run that never began.
packet::Timestamp LocalNowTimestamp();
packet::Timestamp ZeroDateTime();
// A hospcode.hosptype that names a hospital (TIS-620 text beginning with the two hospital words).
bool IsHospitalType(const std::string& hosptype);

class TTarkoDWSyncThread : public WorkerThread {
 public:
  // `local` is the thread's own local connection (character set tis620, compression on); it is
  // opened on first use, in the thread.
  TTarkoDWSyncThread(const dataaccess::ConnectionSettings& local, StatusView* statusView,
                     remote::DataSnapConnection* sqlConnection);
  ~TTarkoDWSyncThread() override;

  // Status lines (this thread's own last line is the one LogStatus rewrites).
  void ShowStatus(const std::string& kind, const std::string& text);
  void LogStatus(const std::string& kind, const std::string& text) noexcept;
  void LogTableStatus(const std::string& text) noexcept;
  // Gives the operator `Milliseconds` to read the line just written: its next rewrite is shown
  // no sooner, while this thread goes on working (see HeldStatusLine). Nothing to hold in a view
  // that keeps every rewrite as a line of its own.
  void HoldLine(int Milliseconds);
  // Shows the rewrites still waiting behind a pause at once and ends the pause: for a reader of
  // the view that cannot wait (a line added below does the same).
  void ReleaseLine();

  // Local database (the load gate applies to the reads).
  // Local statements raise an error the server answered as AnsweredError naming the table and
  // the statement; a lost connection as the server's error (the next operation reconnects).
  std::optional<DataPacket> OpenLocalData(const std::string& sql);
  Value GetLocalValue(const std::string& sql);
  void ExecLocalSQL(const std::string& sql);
  int ApplyLocalUpdates(const DataPacket& delta, const std::string& sql);
  // The agent's own writes to a hospital table (hospital_writes.cpp): through the load gate when
  // `gated`; returns the rows the statement matched. Their count goes into a line
  // "«verb» «n» «what» of «table»" (none for 0 rows).
  uint64_t WriteHospitalRows(const std::string& sql, bool gated);
  void ShowHospitalWrite(const std::string& verb, uint64_t rows, const std::string& what,
                         const std::string& TableName);
  // The local table's ON UPDATE columns, and the SET-list tail that keeps them as they are.
  std::vector<std::string> LocalOnUpdateColumns(const std::string& TableName);
  std::string KeepOnUpdateColumns(const std::string& TableName);
  std::string GetLocalServerVariable(const std::string& name);
  // Returns once the local connection is open; every failed attempt adds two "E" lines.
  void EnsureLocalConnection();

  // Datacenter. A call without an answer is retried (failure_class.h); an error the gateway
  // answered is raised at once as AnsweredError with an "E" line, a refused unit as
  // UnitRefusedError. Rows a delta could not apply fail a warehouse update the same way.
  std::optional<DataPacket> OpenDWRemoteData(const std::string& sql);
  std::optional<DataPacket> OpenDatacenterRemoteData(const std::string& sql);
  Value GetDWRemoteValue(const std::string& sql);
  Value GetDWRemoteValueOnce(const std::string& sql);
  void ExecDWRemoteSQL(const std::string& database, const std::string& sql);
  void ApplyDWRemoteUpdates(const std::string& sql, const DataPacket& delta);
  void ApplyDatacenterRemoteUpdates(const std::string& sql, const DataPacket& delta);
  void ConnectDataSnap();
  std::optional<DataPacket> CallGetCDSDB(const std::string& database, const std::string& sql);
  int64_t CallUpdateCDSDB(const std::string& database, const std::string& sql,
                          const DataPacket& delta);

  // Settings the cycle preparation fills in.
  std::string FHospitalCode;
  std::string FMdatabase;
  std::string CurrentDWTableName;
  bool FMuteListView = false;
  bool FUseDatacenterXELibrary = false;
  std::string FRTCDatacenterAddr;
  std::string FRTCDatacenterPort;
  std::string fLastWardexGetDataSetSQL;

  // Pause between two failed connection attempts, so an unreachable server does not flood the
  // status list.
  int FReconnectPauseMs = 1000;

  // --- Cycle: main cycle, preparation, access control and run status ---
  explicit TTarkoDWSyncThread(const SyncThreadSettings& settings);

  // Raises, naming them, when opdconfig, sys_var or hospcode is missing from the local database.
  void RequireHospitalTables();
  bool PrepareDatacenterSession();
  bool InspectLocalServer();
  std::string GetCachedLocalServerVariable(const std::string& name);
  bool LoadDatacenterConfiguration();
  void CopyDatacenterAnnouncement();
  bool CheckDatacenterAccess();
  bool ClaimAgentLock();
  void UpdateOnlineETLProgress();
  void WriteETLBeginTime();
  void WriteETLRunSummary();
  void WriteETLCycleSummary();
  void WriteETLEndTime();
  // Hands FCurrentProgress, FTotalProgress and FProgressBarVisible to the progress view.
  void UpdateProgressBar();

  void SetCycleTableWork(CycleTableWork work) { FCycleTableWork = std::move(work); }
  // Run-once: Execute ends after the first cycle attempt.
  void SetRunOnce(bool runOnce) { FRunOnce = runOnce; }
  CycleOutcome LastCycleOutcome() const { return FLastCycleOutcome.load(); }
  std::string LastCycleError() const;
  // The last run's tables that were not synchronized, with the reasons (empty: all were).
  std::vector<TableFailure> TablesNotSynchronized() const {
    return FTableOutcomes->NotSynchronized();
  }
  // Date-slice threads report less of their preparation.
  virtual bool IsDateSliceThread() const { return false; }

  // Datacenter rows as working copies; "No data packet returned" when the read gave none.
  packet::ClientDataSet OpenDatacenterDataSet(const std::string& sql);
  // Posts a pending edit and sends the changes, if any, naming `sql`.
  void SendDatacenterChanges(packet::ClientDataSet& data, const std::string& sql);
  // The datacenter's clock ("select now() as cc").
  Value GetDatacenterNow();

  std::string FComputerName;
  packet::ClientDataSet FMySQLVariableCDS;
  std::vector<std::string> FForceTableList;
  int32_t FSyncMode = 0;
  int32_t FWaitMinute = 0;
  int64_t LastDoSyncTickCount = 0;
  int32_t FRunCount = 0;
  int32_t active_second = 0;
  packet::Timestamp fbegintime = ZeroDateTime();
  packet::Timestamp fendtime = ZeroDateTime();
  int32_t FCurrentProgress = 0;
  int32_t FTotalProgress = 0;
  bool FProgressBarVisible = false;
  bool FCheckETLTableStatus = false;
  int32_t LastSyncTableChangeCount = 0;
  std::function<void(int64_t)> FRtcHttpClientDataInEvent;
  std::function<void(int64_t)> FRtcHttpClientDataOutEvent;
  // Pause before a held lock refuses the cycle.
  int FLockRefusalPauseMs = 10000;
  // Back-off of a refused unit (0 while access is granted).
  int64_t FAccessRetryDelayMs = 0;

  dataaccess::MySqlConnection& MyConnection() { return *MyConnection_; }
  remote::RtcClient& RtcClient() { return *RtcClient_; }

  // Split modes: the key span cut into ranges at median keys; only differing ranges move.
  void SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1(const std::string& TableName,
                                                               const std::string& GUIDField,
                                                               int MaxRow);
  void SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(const std::string& TableName,
                                                              const std::string& GUIDField,
                                                              int MaxRow);
  // False, after a status line and a pause, when the table names no GUID column; throws unless
  // the table and the GUID column are plain names.
  bool SplitGuidColumnGiven(const std::string& TableName, const std::string& GUIDField);
  std::vector<KeyRange> DifferingSplitRanges(const SplitTable& table,
                                             const std::vector<KeyRange>& ranges);
  void TransferSplitRange(const SplitTable& table, const KeyRange& range, size_t at, size_t count);
  // A range's local rows; a read that keeps failing pauses between tries, ends after
  // FSplitReadAttempts tries or when the thread is asked to stop, and then throws.
  DataPacket ReadRangeRows(const std::string& sql);
  // The local read of a range: tries in all, and the pause between two.
  int FSplitReadAttempts = 10;
  int FSplitReadPauseMs = 1000;

  // --- Narrowing of differing ranges, days and buckets (narrow_differences.cpp,
  // narrow_split.cpp, narrow_keyed.cpp) ---
  // The table's limit: a differing sub-range of at most this many rows is sent; 0 sends ranges,
  // days and buckets whole. Read per table by ReadNarrowSetting.
  int64_t FNarrowMaxRows = 0;
  NarrowTotals FNarrowTotals;  // of the current table, for its send log
  // The differing sub-ranges of the request's parents, level by level.
  std::vector<narrow::Piece> NarrowDifferences(const NarrowRequest& request);
  // The ranges unchanged when the table does not narrow; else ranges whose condition selects
  // the differing sub-ranges of `ranges`.
  std::vector<KeyRange> NarrowSplitRanges(const SplitTable& table,
                                          const std::vector<KeyRange>& ranges);
  // Narrows the differing days or buckets and sends the differing sub-ranges by key.
  void SendNarrowedParents(const NarrowedKeySend& send, const std::vector<narrow::Parent>& parents);
  // The integer-key split mode of a narrowing table from one pass per server over the whole
  // table: the identity check, narrowing's first level and the outcome's counts come from it.
  // False, with nothing done, when the local table has no rows: the mode goes on as written.
  // `fillLocalGuids` answers whether it changed local rows.
  bool SynchronizeIntegerKeyInOnePass(const SplitTable& table, const std::string& GUIDField,
                                      const std::function<bool()>& fillLocalGuids);
  // The pieces of lo..hi to send: the differing first-level cells halved level by level.
  std::vector<narrow::Piece> HalveDifferingCells(const std::string& table,
                                                 const std::string& columns, const std::string& key,
                                                 narrow::BinaryGrid grid,
                                                 const narrow::Cells& localCells,
                                                 const narrow::Cells& remoteCells, int64_t lo,
                                                 int64_t hi);
  // What a mode proved at its end from its own passes (the two sides' counts and row sums
  // over the columns of the dispatcher's outcome check), so the outcome needs no second pass.
  struct ModeIdentity {
    std::string table;
    std::string columns;
    narrow::RowSums local;
    narrow::RowSums remote;
    // When the pass began: a proof of identity dates from then, not from the outcome line.
    packet::Timestamp readAt;
  };
  std::optional<ModeIdentity> FModeIdentity;
  // Sends the pieces and leaves FModeIdentity: the pass's `state` with the sent rows exchanged.
  void SendNarrowedCells(const SplitTable& table, const std::vector<narrow::Piece>& send,
                         int64_t lo, int64_t hi, int64_t localLo, int64_t localHi,
                         ModeIdentity state);
  // The row counts the dispatcher's closing check took from what the mode proved, for the
  // table's status row.
  struct ProvenCounts {
    std::string table;
    int64_t local = 0;
    int64_t remote = 0;
  };
  std::optional<ProvenCounts> FProvenOutcome;
  // A digest of the whole table's content on both sides as the run's end proved it (the mode's
  // pass or a closing check that matched): the status row reads its status signatures again only
  // when it differs from the one they were read for.
  struct StatusBasis {
    std::string table;
    std::string digest;
  };
  std::optional<StatusBasis> FStatusBasis;
  // FNarrowMaxRows from the table's row of the table list (0 without the column); totals reset.
  void ReadNarrowSetting(const std::string& TableName);
  // The totals into the send log's narrow_* columns, where it has them.
  void AddNarrowTotalsTo(packet::ClientDataSet& log) const;

  // --- GUID columns, signatures, identity checks and keyed deltas (guid_maintenance.cpp,
  // table_signatures.cpp, keyed_delta.cpp) ---
  // Gives every row of each flagged table (clean_guid "Y", present locally, below 100,000 rows) a
  // new GUID.
  void RenewTableGUIDs();
  // Makes the local GUID column exist, be indexed, filled, braced and unique.
  void CheckTableGUIDData(const std::string& TableName, const std::string& GuidField);
  // The table's row count as the GUID check's duplicate test read it, once: the dispatcher's
  // count then needs no read of its own.
  std::optional<int64_t> TakeGuidCheckRowCount(const std::string& TableName);
  // Fills the link columns of the current row of `Row` before it is posted to the warehouse.
  void CheckTableDWGUID_FieldData(const std::string& TableName, packet::ClientDataSet& Row);
  static std::string StripDashes(const std::string& Text);

  // Signatures: empty when the server returned no value. `Condition` empty: all rows.
  void GetLocalTableChecksum(const std::string& TableName, const std::string& Columns,
                             std::string& CheckSum, const std::string& Condition = {});
  // Repeats while the datacenter fails, pausing between tries; leaves empty on termination.
  void GetRemoteTableChecksum(const std::string& TableName, const std::string& Columns,
                              std::string& CheckSum, const std::string& Condition = {});
  // Both of the above at the same time (the remote one on this thread's remote-function client;
  // over DataSnap one after the other).
  void GetTableChecksumPair(const std::string& TableName, const std::string& Columns,
                            const std::string& Condition, std::string& LocalCheckSum,
                            std::string& RemoteCheckSum);
  // GuidField (when given) joins the compared columns, as in the dispatcher's outcome check.
  bool TableIsIdentical(const std::string& TableName, const std::string& KeyField,
                        const std::string& GuidField = {});
  // A row count and the signature of the same rows, read in one scan.
  struct CountedSignature {
    int64_t count = 0;
    std::string signature;  // empty for no rows
  };
  // A whole-table identity check that found both copies equal (or a mode's pass that proved
  // them so): what it read, over which columns, and when. `writes` is FWrites at the reading.
  struct MatchedCheck {
    std::string table;
    std::string columns;
    CountedSignature local;
    CountedSignature remote;
    packet::Timestamp readAt;
    uint64_t writes = 0;
  };
  // The last whole-table check of this thread that matched; cleared by the next one.
  std::optional<MatchedCheck> FLastMatch;
  // Statements and deltas this thread sent to change either side, counted.
  uint64_t FWrites = 0;
  // The check the dispatcher's closing line may take instead of reading both tables again: the
  // mode's pass, or its skip test when it used the closing check's own columns and nothing was
  // changed after it. Consumes FModeIdentity and FLastMatch.
  std::optional<MatchedCheck> ProvenOutcome(const std::string& TableName,
                                            const std::string& KeyField);
  // The identity check's lines and verdict for two counted signatures a mode's own pass read.
  bool TableIsIdenticalFrom(const std::string& TableName, const std::string& KeyField,
                            const std::string& Columns, const CountedSignature& Local,
                            const CountedSignature& Remote);
  bool TableIsIdenticalWhere(const std::string& TableName, const std::string& KeyField,
                             const std::string& Condition, const std::string& GuidField = {});
  void GetLocalStatusChecksum(const std::string& TableName, std::string& CheckSum);
  void GetRemoteStatusChecksum(const std::string& TableName, std::string& CheckSum);
  // Both of the above at the same time (one after the other over DataSnap).
  void GetStatusChecksumPair(const std::string& TableName, std::string& LocalCheckSum,
                             std::string& RemoteCheckSum);
  // The signature column list: KeyField first (unless !IncludeKey), then the local columns that
  // the warehouse copy also has, without text, blob, (ExcludeDouble) double and *guid* columns
  // other than GuidField.
  std::string SignatureColumnList(const std::string& TableName, const std::string& KeyField,
                                  const std::vector<std::string>& RemoteColumns, bool ExcludeDouble,
                                  bool IncludeKey = true, const std::string& GuidField = {});
  // Field names of a warehouse query's result ("select * from ... limit 0").
  std::vector<std::string> RemoteColumnNames(const std::string& Sql);
  // Field names of "describe dw_<hospcode>.<table>", read from the datacenter database.
  std::vector<std::string> DatacenterDescribeColumnNames(const std::string& TableName);
  bool RemoteFieldExists(const std::string& TableName, const std::string& FieldName);
  bool RemoteFieldIsKey(const std::string& TableName, const std::string& FieldName);
  bool RemoteFieldIsIndexed(const std::string& TableName, const std::string& FieldName);
  bool LocalFieldExists(const std::string& TableName, const std::string& FieldName);
  bool LocalFieldIsIndexed(const std::string& TableName, const std::string& FieldName);
  // The first column of a local query as the inside of an IN (...) list; text values are
  // written as safe literals.
  void BuildLocalInList(const std::string& Sql, std::string& List);

  // Sends the local rows whose KeyField is in InList (the inside of an IN list, values written
  // as literals) as edit and append deltas of at most 500 rows. An empty list sends nothing.
  void SendKeyedDelta(const std::string& InList, const std::string& TableName,
                      const std::string& GuidField, const std::string& KeyField,
                      const std::string& HospcodeField);
  // When true, slice signatures cover the key column only (set per table by the dispatcher).
  bool FQuickCheckSum = false;
  // The datacenter's table list, the local table names and the GUID field map (filled by the
  // cycle preparation; read by the GUID maintenance).
  packet::ClientDataSet FDWTableSyncListCDS;
  std::vector<std::string> FWardexTableList;
  packet::ClientDataSet FTableFieldGUIDMapCDS;

  // Table engine: the scheduler, the per-table dispatcher, the table's records and the
  // full-table GUID mode (table_scheduler.cpp, table_dispatcher.cpp, etl_table_status.cpp,
  // mode_guid_field.cpp).
  void RunTableSynchronization();
  void DoSychronizeDWTableName(const std::string& TableName, const std::string& Param1,
                               const std::string& Param2, const std::string& Param3, int ModeID,
                               const packet::Timestamp& MinDate);
  void SendTableBySQLDate(const std::string& TableName, const std::string& Param1,
                          const std::string& Param2, const std::string& Param3,
                          packet::Timestamp MinDate);
  void SendTableByHN(const std::string& TableName, const std::string& Param1,
                     const std::string& Param2, int Buckets);
  void WriteTableSendLog(const std::string& TableName, int64_t LocalCount,
                         const packet::Timestamp& Start, const packet::Timestamp& End,
                         int64_t RemoteCount);
  // `Failure` (not empty): the table was not synchronized in this cycle; its row says so.
  void UpdateTableSyncStatus(const std::string& TableName, const std::string& Failure = {});
  // The table's status row marked in error (when the row can hold it), its completion unknown.
  void WriteTableErrorStatus(const std::string& TableName, const std::string& Failure);
  // Whether dw_<unit>.TableName exists; a question that gets no answer counts as yes.
  bool WarehouseTableExists(const std::string& TableName);
  // A table that cannot run at all in this cycle: the "E" line, its resume row removed (it is
  // no unfinished work), its status row in error, and the failure recorded.
  void ReportTableNotRun(const std::string& TableName, const std::string& Line,
                         const std::string& Reason);
  // The one place every table that is not synchronized passes through.
  void RecordTableFailure(const std::string& TableName, const std::string& Reason);
  void DoSyncFullTableGuidField(const std::string& TableName, const std::string& GuidField);
  // What a thread started by this one takes over: the datacenter session, the traffic handlers
  // and the restart policy.
  void CopyTableThreadSettingsTo(TTarkoDWSyncThread& child) const;
  TableRestartPolicy FTableRestarts;  // restarts of a failing table within one cycle
  ResumeListRole FResumeListRole = ResumeListRole::Fresh;  // set by the scheduler on its threads
  // The run's outcomes, shared by the cycle thread with every thread it starts.
  std::shared_ptr<CycleTableOutcomes> FTableOutcomes = std::make_shared<CycleTableOutcomes>();

 private:
  // Steps of the table engine.
  void RaiseLocalTempTableSizes();
  ResumeListRole RestrictTableList();
  void StartTableThread(const std::string& name, const std::string& param1,
                        const std::string& param2, const std::string& param3, int mode,
                        ResumeListRole role, const std::shared_ptr<TableThreadGroup>& group);
  void SynchronizeTableOnce(const std::string& TableName, const std::string& Param1,
                            const std::string& Param2, const std::string& Param3, int ModeID,
                            const packet::Timestamp& MinDate, bool& offResumeList);
  int64_t DateModeLocalCount(const std::string& TableName);
  void RunTableMode(const TableModeChoice& choice, const std::string& TableName,
                    const std::string& Param1, const std::string& Param2, const std::string& Param3,
                    const packet::Timestamp& MinDate);
  void RetryModeUntilDone(const std::string& errorPrefix, const std::string& errorRule,
                          const std::function<void()>& mode);
  void ReportTableGivenUp(const std::string& TableName, const std::string& message,
                          bool offResumeList, int attempts);
  void RemoveFromResumeList(const std::string& TableName);
  void WriteTableSyncStatus(const std::string& TableName, const std::string& Failure);
  void PruneTableSyncStatus();
  void UpdateUnitCompletePercent();
  packet::ClientDataSet OpenLocalDataSet(const std::string& sql);
  packet::ClientDataSet OpenDWDataSet(const std::string& sql);
  void FillEmptyLocalGuids(const std::string& TableName, const std::string& GuidField);
  void DeleteGoneWarehouseRows(const std::string& TableName, const std::string& GuidField,
                               packet::ClientDataSet& local, packet::ClientDataSet& remote);
  void SendFullTableRows(const std::string& TableName, const std::string& GuidField,
                         packet::ClientDataSet& local);

 public:
  // By-date and by-hn modes (mode_by_date.cpp, mode_hn_buckets.cpp); each runs on one table of
  // a configured thread, from the dispatcher or straight from a test.
  void SynchronizeDWTableBySQLDate(const std::string& TableName, const std::string& GuidField,
                                   const std::string& DateField, const std::string& HcodeField,
                                   const packet::Timestamp& MinDate);
  void SynchronizeDWTableByHN(const std::string& TableName, const std::string& GuidField,
                              const std::string& HcodeField, int Buckets);
  // Hands a slice of days to a date-slice thread when a place is free; sends it on this thread
  // when none is.
  void StartDateSlice(const DateSlice& slice, const std::shared_ptr<DateSliceGroup>& group);

 protected:
  void Execute() override;

 private:
  // Helpers of the signatures and the GUID maintenance.
  // The one row of an aggregate at the datacenter, asked again while the datacenter fails;
  // nothing on termination or when `abandon` answers true.
  std::optional<DataPacket> RemoteAggregateRow(const std::string& Sql,
                                               const std::function<bool()>& abandon);
  std::string RemoteTableChecksum(const std::string& TableName, const std::string& Columns,
                                  const std::string& Condition,
                                  const std::function<bool()>& abandon);
  bool TableIsIdenticalSteps(const std::string& TableName, const std::string& KeyField,
                             const std::string& GuidField);
  // The whole-table identity check's column list, read from both tables' current columns; every
  // proof that stands for that check must use this same list.
  std::string WholeTableColumns(const std::string& TableName, const std::string& KeyField,
                                const std::string& GuidField = {});
  // The method's diagnostic lines around an identity check's steps.
  bool IdentityCheck(const std::string& TableName, const std::string& KeyField,
                     const std::function<bool()>& steps);
  // The count and checksum lines of an identity check and its verdict.
  bool IdentityVerdict(const std::string& TableName, const std::string& columns,
                       const CountedSignature& local, const CountedSignature& remote);
  CountedSignature LocalCountedSignature(const std::string& TableName, const std::string& Columns,
                                         const std::string& Condition);
  // Repeats while the datacenter fails, pausing between tries; leaves empty on termination.
  CountedSignature RemoteCountedSignature(const std::string& TableName, const std::string& Columns,
                                          const std::string& Condition,
                                          const std::function<bool()>& abandon);
  // Both sides at the same time (one after the other over DataSnap).
  std::pair<CountedSignature, CountedSignature> CountedSignaturePair(const std::string& TableName,
                                                                     const std::string& Columns,
                                                                     const std::string& Condition);
  bool PairAtOnce();
  // The status signatures' columns; `OrderColumn` is the table's GUID column as its warehouse
  // copy names it (empty when the copy has none), which orders the remote form.
  std::string StatusChecksumColumns(const std::string& TableName, std::string& OrderColumn);
  void LocalStatusChecksumOf(const std::string& TableName, const std::string& Columns,
                             std::string& CheckSum);
  std::string RemoteStatusChecksumOf(const std::string& TableName, const std::string& Columns,
                                     const std::string& OrderColumn);
  std::string CurrentSyncListTableName(const std::string& fallback);
  struct GuidCheckRowCount {
    std::string table;
    int64_t rows = 0;
  };
  std::optional<GuidCheckRowCount> FGuidCheckRowCount;
  // The duplicate test: values shared by several rows, and the row count into
  // FGuidCheckRowCount from the same read of the GUID index.
  std::vector<std::string> DuplicateGuidsCountingRows(const std::string& t, const std::string& g);
  // Whether the statement ran; an error goes to the debug log only.
  bool IgnoreLocalError(const std::string& sql);
  // Braces the table's bare 36-character GUID values, when it has any; how many.
  uint64_t BraceBareLocalGuids(const std::string& table, const std::string& guid);
  void RenewGuidsRowByRow(const std::string& table, const std::string& guid,
                          const std::string& keep);
  void FillOvstCid(packet::ClientDataSet& Row);
  void LoadGuidFieldMapIfClosed();
  void FillLinkFields(const std::string& TableName, packet::ClientDataSet& Row);

  // --- Cycle internals ---
  CycleOutcome RunPreconditions(std::string& reason);
  void RunTables();
  void RunCycle();
  void HideProgressBar() noexcept;
  bool DatacenterReachable();
  void SetCycleOutcome(CycleOutcome outcome, const std::string& error);
  std::string OnlineEtlReadSql() const;
  std::string OnlineEtlWriteSql() const;
  packet::ClientDataSet EditOnlineEtlRow();
  void WriteOnlineEtlTime(const char* column);
  void WriteETLSummary(bool cycle);
  // Which of `tables` the unit's warehouse database holds.
  std::vector<std::string> WarehouseTablesAmong(const std::vector<std::string>& tables);
  std::string FUnitSecret;
  std::string FDatacenterSecureKey;
  std::string FCaFile;
  bool FConfigureBaseClient = false;
  status::ProgressView* FAgentProgressBar = nullptr;
  CycleTableWork FCycleTableWork;
  bool FRunOnce = false;
  std::atomic<CycleOutcome> FLastCycleOutcome{CycleOutcome::None};
  mutable Mutex FCycleErrorMutex;
  std::string FLastCycleError TARKO_GUARDED_BY(FCycleErrorMutex);

  std::unique_ptr<dataaccess::MySqlConnection> MyConnection_;
  std::unique_ptr<remote::RtcClient> RtcClient_;
  remote::DataSnapConnection* FSQLConnection;  // the window's; shared by all engine threads
  StatusView* FListView;
  StatusView::LineId FLastListItem = 0;
  HeldStatusLine FHeldLine;  // rewrites of FLastListItem, with their reading pauses

  // --- Last proven identical (table_signatures.cpp, etl_table_status.cpp) ---
 public:
  struct IdentityProof {
    std::string table;
    packet::Timestamp time;
    int64_t rows = 0;
  };
  // The last moment an identity check found a table's warehouse copy equal to the local rows;
  // the table's status row takes it over.
  std::optional<IdentityProof> FIdentityProof;
  void RecordIdentityProof(const std::string& TableName, int64_t Rows);
  void ForgetIdentityProof(const std::string& TableName);
  // Rows a delta inserts, changes or deletes (counted into LastSyncTableChangeCount).
  static int32_t ChangedRowsOf(const DataPacket& delta);

 private:
  void TakeIdentityProof(packet::ClientDataSet& status, const std::string& TableName);
};

// Rows of "show full processlist" on `connection` whose Info is not empty.
int CountLocalRunningStatements(dataaccess::MySqlConnection& connection);

}  // namespace tarko::sync
