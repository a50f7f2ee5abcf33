// The engine's remote reads and writes: the remote-function transport, and the choice between it
// and DataSnap (sync_datasnap_access.cpp) for every operation.
#include <functional>
#include <stdexcept>

#include "common/ascii_text.h"
#include "common/retry_policy.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/rtc_client.h"
#include "sync/failure_class.h"
#include "sync/sql_names.h"
#include "sync/sync_datasnap_access.h"
#include "sync/tarko_dw_sync_thread.h"
#include "wire/cds_calls.h"
#include "wire/delta_key.h"

namespace tarko::sync {
namespace {

using wire::ValueKind;
using wire::WireValue;

constexpr int64_t kReadGiveUpMs = 600000;
constexpr int kMaxFailuresBeforeGivingUp = 10;  // a call is tried once more than this
constexpr int kRetryPauseMs = 1000;
constexpr const char* kNoPacket = "No data packet returned";

// A call the gateway answered with an error of its work: the same call gets the same answer, so
// it ends here with an "E" line, never tried again.
[[noreturn]] void RaiseAnswered(TTarkoDWSyncThread& thread, const std::string& text) {
  thread.ShowStatus("E", text);
  throw AnsweredError(text);
}

// A failure without an answer: reported, then tried again after a pause. A refused unit is no
// such failure: nothing of this cycle would be let through.
AttemptOutcome NoAnswer(const std::exception& e,
                        const std::function<void(const std::string&)>& reportNoAnswer) {
  RaiseIfUnitRefused(e);
  reportNoAnswer(e.what());
  return AttemptOutcome::RetryAfterPause;
}

// One update call, as the retry policy sees it: answered (any kind but exception and null) is
// done; an exception answer is raised at once; a null answer or none at all is tried again
// after a pause.
AttemptOutcome CallOnce(TTarkoDWSyncThread& thread, remote::RtcClient& client,
                        const wire::RemoteCall& call, const std::string& sql, WireValue& answer,
                        const std::function<void(const std::string&)>& reportNoAnswer) {
  WireValue v;
  try {
    v = client.Call(call);
  } catch (const std::exception& e) {
    return NoAnswer(e, reportNoAnswer);
  }
  if (v.kind == ValueKind::Exception) RaiseAnswered(thread, DeltaRefusalText(sql, v.text));
  if (v.kind == ValueKind::Null) return AttemptOutcome::RetryAfterPause;
  answer = std::move(v);
  return AttemptOutcome::Done;
}

// A read's call: its rows are parsed while the answer arrives. A text that is no dataset text is
// an answer (`parseError`), not a missing one: it is reported and not tried again at once.
AttemptOutcome ReadOnce(TTarkoDWSyncThread& thread, remote::RtcClient& client,
                        const wire::RemoteCall& call, const std::string& sql,
                        remote::RowsAnswer& answer, std::string& parseError,
                        const std::function<void(const std::string&)>& reportNoAnswer) {
  remote::RowsAnswer a;
  try {
    a = client.CallForRows(call);
  } catch (const packet::PacketError& e) {
    parseError = e.what();
    return AttemptOutcome::Done;
  } catch (const std::exception& e) {
    return NoAnswer(e, reportNoAnswer);
  }
  if (a.value.kind == ValueKind::Exception)
    RaiseAnswered(thread, AnsweredErrorText(thread.CurrentDWTableName, sql, a.value.text));
  if (a.value.kind == ValueKind::Null) return AttemptOutcome::RetryAfterPause;
  answer = std::move(a);
  return AttemptOutcome::Done;
}

// The packet of an answered read; PacketError when it holds none.
DataPacket PacketOf(remote::RowsAnswer& answer, const std::string& parseError) {
  if (!parseError.empty()) throw packet::PacketError(parseError);
  if (answer.rows) return std::move(answer.rows->packet);
  // Any other kind of result is no dataset text: the parser says why.
  return packet::DatasetTextToPacket(std::string()).packet;
}

// A gateway of an older release answers a delta with the number of its rows it could not apply
// (a newer one answers an exception with the reason); those rows are missing or wrong at the
// datacenter. For a warehouse table that fails the table; for the datacenter's own status rows
// the line is enough.
void ShowFailedRows(TTarkoDWSyncThread& thread, const std::string& sql, int64_t failedRows,
                    bool failsTable) {
  if (failedRows <= 0) return;
  const std::string text =
      DeltaRefusalText(sql, std::to_string(failedRows) + " row(s) not applied at the datacenter");
  if (failsTable) RaiseAnswered(thread, text);
  thread.ShowStatus("E", text);
}

}  // namespace

std::optional<DataPacket> TTarkoDWSyncThread::CallGetCDSDB(const std::string& database,
                                                           const std::string& sql) {
  remote::RtcClient& client = *RtcClient_;
  remote::RetryClock& clock = client.Clock();
  const auto stop = [this] { return Terminated(); };
  const wire::RemoteCall call = wire::GetCDSDBCall(FHospitalCode, database, sql);
  const bool mustYieldRows = AsciiUpperCase(TrimControlAndBlanks(sql)).starts_with("SELECT ");
  const int64_t start = clock.NowMs();
  const auto withinTime = [&] { return clock.NowMs() - start <= kReadGiveUpMs; };

  RetryPolicy callRetries(kMaxFailuresBeforeGivingUp + 1, kRetryPauseMs);
  callRetries.PauseWith([&](int ms) { clock.Pause(ms, stop); }).StopWhen([&] {
    return !withinTime() || Terminated();
  });
  const auto reportNoAnswer = [this](const std::string& error) {
    LogTableStatus("Error : " + error);
  };

  for (;;) {
    remote::RowsAnswer answer;
    std::string parseError;
    const bool answered = callRetries.Run([&] {
      parseError.clear();
      return ReadOnce(*this, client, call, sql, answer, parseError, reportNoAnswer);
    });

    std::optional<DataPacket> result;
    if (answered) {
      try {
        result = PacketOf(answer, parseError);
      } catch (const std::exception& e) {
        LogTableStatus(std::string("Error : ") + e.what());
        client.Disconnect();
        clock.Pause(kRetryPauseMs, stop);
      }
    }
    if (result || !mustYieldRows) return result;
    if (!withinTime() || Terminated()) return std::nullopt;
  }
}

int64_t TTarkoDWSyncThread::CallUpdateCDSDB(const std::string& database, const std::string& sql,
                                            const DataPacket& delta) {
  remote::RtcClient& client = *RtcClient_;
  const auto stop = [this] { return Terminated(); };
  // One key for every try of this delta: a try whose answer was lost may have been applied.
  const wire::RemoteCall call = wire::UpdateCDSDBCall(
      FHospitalCode, database, sql, packet::PacketToDatasetText(delta), wire::NewDeltaKey());

  RetryPolicy callRetries(kMaxFailuresBeforeGivingUp + 1, kRetryPauseMs);
  callRetries.PauseWith([&](int ms) { client.Clock().Pause(ms, stop); }).StopWhen(stop);
  const auto reportNoAnswer = [this](const std::string& error) {
    LogTableStatus("Error : " + error);
  };
  WireValue value;
  if (!callRetries.Run([&] { return CallOnce(*this, client, call, sql, value, reportNoAnswer); }))
    throw std::runtime_error("Too many error : operation abort");
  return value.kind == ValueKind::Integer ? value.integer : 0;
}

std::optional<DataPacket> TTarkoDWSyncThread::OpenDWRemoteData(const std::string& sql) {
  if (FUseDatacenterXELibrary)
    return DataSnapRead(*this, FSQLConnection, WarehouseDatabase(FHospitalCode), sql);
  return CallGetCDSDB(WarehouseDatabase(FHospitalCode), sql);
}

std::optional<DataPacket> TTarkoDWSyncThread::OpenDatacenterRemoteData(const std::string& sql) {
  if (FUseDatacenterXELibrary) return DataSnapRead(*this, FSQLConnection, "datacenter", sql);
  return CallGetCDSDB("datacenter", sql);
}

void TTarkoDWSyncThread::ApplyDWRemoteUpdates(const std::string& sql, const DataPacket& delta) {
  const std::string db = WarehouseDatabase(FHospitalCode);
  ShowFailedRows(*this, sql,
                 FUseDatacenterXELibrary ? DataSnapUpdate(*this, FSQLConnection, db, sql, delta)
                                         : CallUpdateCDSDB(db, sql, delta),
                 true);
  LastSyncTableChangeCount += ChangedRowsOf(delta);
  ++FWrites;
}

void TTarkoDWSyncThread::ApplyDatacenterRemoteUpdates(const std::string& sql,
                                                      const DataPacket& delta) {
  ShowFailedRows(*this, sql,
                 FUseDatacenterXELibrary
                     ? DataSnapUpdate(*this, FSQLConnection, "datacenter", sql, delta)
                     : CallUpdateCDSDB("datacenter", sql, delta),
                 false);
}

void TTarkoDWSyncThread::ExecDWRemoteSQL(const std::string& database, const std::string& sql) {
  const std::string db = database.empty() ? WarehouseDatabase(FHospitalCode) : database;
  ++FWrites;
  if (FUseDatacenterXELibrary) {
    DataSnapExec(*this, FSQLConnection, db, sql);
  } else {
    CallGetCDSDB(db, sql);  // the answer of a data-changing statement is of no use
  }
}

Value TTarkoDWSyncThread::GetDWRemoteValue(const std::string& sql) {
  if (Terminated()) return {};
  const auto stop = [this] { return Terminated(); };
  const bool mustYieldRows = AsciiUpperCase(TrimControlAndBlanks(sql)).starts_with("SELECT");
  bool hadFailure = false;
  for (;;) {
    std::optional<DataPacket> packet;
    try {
      packet = OpenDWRemoteData(sql);
      // The remote-function read gives up silently; here that is a failure to report and retry.
      if (!packet && !FUseDatacenterXELibrary) throw std::runtime_error(kNoPacket);
    } catch (const std::exception& e) {
      // An answered error (shown where it was raised) gets the same answer again.
      if (ClassifyFailure(e) == FailureClass::Permanent) throw;
      const std::string message = std::string(e.what()) + " [" + sql + "]";
      if (FUseDatacenterXELibrary) {
        LogStatus("E", "XE:Get remote sql data error : " + message);
      } else {
        LogStatus("E", "RTC:" + RtcClient_->Settings().host + ":" + RtcClient_->Settings().port +
                           ":Get remote sql data error : " + message);
      }
      RtcClient_->Clock().Pause(kRetryPauseMs, stop);
      hadFailure = true;
      if (Terminated()) return {};
      continue;
    }
    if (hadFailure) LogStatus("I", "Connection OK.");
    if (Terminated()) LogStatus("E", "Terminated ... !!!");
    if (packet) return packet::FirstValue(*packet);
    // A SELECT always has an answer; keep asking until it comes, unless told to stop.
    if (!mustYieldRows || Terminated()) return {};
  }
}

Value TTarkoDWSyncThread::GetDWRemoteValueOnce(const std::string& sql) {
  if (Terminated()) return {};
  const std::optional<DataPacket> packet = OpenDWRemoteData(sql);
  return packet ? packet::FirstValue(*packet) : Value{};
}

}  // namespace tarko::sync
