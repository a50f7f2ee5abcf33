// The engine's remote reads and writes: the remote-function transport, and the choice between it
// and DataSnap (sync_datasnap_access.cpp) for every operation.
#include <functional>
#include <stdexcept>

#include "common/ascii_text.h"
#include "common/retry_policy.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/rtc_client.h"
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

std::string WarehouseOf(const std::string& hospitalCode) {
  return "dw_" + hospitalCode;
}

// One call, as the retry policy sees it: answered (any kind but exception and null) is done;
// refused by the gateway (exception or null) is tried again at once; not answered at all is
// reported and tried again after a pause.
AttemptOutcome CallOnce(remote::RtcClient& client, const wire::RemoteCall& call, WireValue& answer,
                        const std::function<void(const std::string&)>& reportNoAnswer) {
  try {
    WireValue v = client.Call(call);
    if (v.kind == ValueKind::Exception || v.kind == ValueKind::Null) return AttemptOutcome::Retry;
    answer = std::move(v);
    return AttemptOutcome::Done;
  } catch (const std::exception& e) {
    reportNoAnswer(e.what());
    return AttemptOutcome::RetryAfterPause;
  }
}

// A read's call: its rows are parsed while the answer arrives. A text that is no dataset text is
// an answer (`parseError`), not a missing one: it is reported and not tried again at once.
AttemptOutcome ReadOnce(remote::RtcClient& client, const wire::RemoteCall& call,
                        remote::RowsAnswer& answer, std::string& parseError,
                        const std::function<void(const std::string&)>& reportNoAnswer) {
  try {
    remote::RowsAnswer a = client.CallForRows(call);
    if (a.value.kind == ValueKind::Exception || a.value.kind == ValueKind::Null)
      return AttemptOutcome::Retry;
    answer = std::move(a);
    return AttemptOutcome::Done;
  } catch (const packet::PacketError& e) {
    parseError = e.what();
    return AttemptOutcome::Done;
  } catch (const std::exception& e) {
    reportNoAnswer(e.what());
    return AttemptOutcome::RetryAfterPause;
  }
}

// The packet of an answered read; PacketError when it holds none.
DataPacket PacketOf(remote::RowsAnswer& answer, const std::string& parseError) {
  if (!parseError.empty()) throw packet::PacketError(parseError);
  if (answer.rows) return std::move(answer.rows->packet);
  // Any other kind of result is no dataset text: the parser says why.
  return packet::DatasetTextToPacket(std::string()).packet;
}

// The gateway answers a delta with the number of its rows it could not apply; those rows are
// missing or wrong at the datacenter, so they are an error to show, not a success.
void ShowFailedRows(TTarkoDWSyncThread& thread, const std::string& sql, int64_t failedRows) {
  if (failedRows <= 0) return;
  std::string table;
  try {
    table = dataaccess::ProviderTableName(sql).table;
  } catch (const std::exception&) {
    table = sql;
  }
  thread.ShowStatus("E", "Delta to " + table + " : " + std::to_string(failedRows) +
                             " row(s) not applied at the datacenter");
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
    bool refused = false;
    const bool answered = callRetries.Run([&] {
      parseError.clear();
      const AttemptOutcome outcome = ReadOnce(client, call, answer, parseError, reportNoAnswer);
      refused = outcome == AttemptOutcome::Retry;
      return outcome;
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
    // A round the gateway refused to the end had no pause at all; without one the next rounds
    // would flood the gateway for the whole ten minutes.
    if (refused) clock.Pause(kRetryPauseMs, stop);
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
  if (!callRetries.Run([&] { return CallOnce(client, call, value, reportNoAnswer); }))
    throw std::runtime_error("Too many error : operation abort");
  return value.kind == ValueKind::Integer ? value.integer : 0;
}

std::optional<DataPacket> TTarkoDWSyncThread::OpenDWRemoteData(const std::string& sql) {
  if (FUseDatacenterXELibrary)
    return DataSnapRead(*this, FSQLConnection, WarehouseOf(FHospitalCode), sql);
  return CallGetCDSDB(WarehouseOf(FHospitalCode), sql);
}

std::optional<DataPacket> TTarkoDWSyncThread::OpenDatacenterRemoteData(const std::string& sql) {
  if (FUseDatacenterXELibrary) return DataSnapRead(*this, FSQLConnection, "datacenter", sql);
  return CallGetCDSDB("datacenter", sql);
}

void TTarkoDWSyncThread::ApplyDWRemoteUpdates(const std::string& sql, const DataPacket& delta) {
  const std::string db = WarehouseOf(FHospitalCode);
  ShowFailedRows(*this, sql,
                 FUseDatacenterXELibrary ? DataSnapUpdate(*this, FSQLConnection, db, sql, delta)
                                         : CallUpdateCDSDB(db, sql, delta));
  LastSyncTableChangeCount += ChangedRowsOf(delta);
  ++FWrites;
}

void TTarkoDWSyncThread::ApplyDatacenterRemoteUpdates(const std::string& sql,
                                                      const DataPacket& delta) {
  ShowFailedRows(*this, sql,
                 FUseDatacenterXELibrary
                     ? DataSnapUpdate(*this, FSQLConnection, "datacenter", sql, delta)
                     : CallUpdateCDSDB("datacenter", sql, delta));
}

void TTarkoDWSyncThread::ExecDWRemoteSQL(const std::string& database, const std::string& sql) {
  const std::string db = database.empty() ? WarehouseOf(FHospitalCode) : database;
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
