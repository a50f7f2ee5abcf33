// The engine's remote reads and writes: the remote-function transport, and the choice between it
// and DataSnap (sync_datasnap_access.cpp) for every operation.
#include <stdexcept>

#include "common/ascii_text.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/rtc_client.h"
#include "wire/cds_calls.h"
#include "sync/sync_datasnap_access.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using wire::ValueKind;
using wire::WireValue;

constexpr int64_t kReadGiveUpMs = 600000;
constexpr int kMaxFailuresBeforeGivingUp = 10;  // a call is repeated while failures <= this
constexpr int kRetryPauseMs = 1000;
constexpr const char* kNoPacket = "No data packet returned";

std::string WarehouseOf(const std::string& hospitalCode) {
  return "dw_" + hospitalCode;
}

// One call and how it went: answered (any kind but exception and null), refused by the gateway
// (exception or null: retried at once), or not answered at all (retried after a pause).
struct Attempt {
  enum class Outcome { Answered, Refused, NoAnswer } outcome;
  WireValue value;
  std::string error;  // NoAnswer: the transport's message
};

Attempt CallOnce(remote::RtcClient& client, const wire::RemoteCall& call) {
  try {
    WireValue v = client.Call(call);
    if (v.kind == ValueKind::Exception || v.kind == ValueKind::Null) {
      return {Attempt::Outcome::Refused, std::move(v), {}};
    }
    return {Attempt::Outcome::Answered, std::move(v), {}};
  } catch (const std::exception& e) {
    return {Attempt::Outcome::NoAnswer, {}, e.what()};
  }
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

  for (;;) {
    std::string answer;
    int failures = 0;
    bool failed = false;
    bool refused = false;
    do {
      const Attempt a = CallOnce(client, call);
      failed = a.outcome != Attempt::Outcome::Answered;
      refused = a.outcome == Attempt::Outcome::Refused;
      if (failed) ++failures;
      if (a.outcome == Attempt::Outcome::Answered && a.value.kind == ValueKind::String) {
        answer = a.value.text;
      } else if (a.outcome == Attempt::Outcome::NoAnswer) {
        LogTableStatus("Error : " + a.error);
        clock.Pause(kRetryPauseMs, stop);
      }
    } while (failed && failures <= kMaxFailuresBeforeGivingUp && withinTime() && !Terminated());

    std::optional<DataPacket> result;
    if (!failed) {
      try {
        result = packet::DatasetTextToPacket(answer).packet;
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
  const wire::RemoteCall call =
      wire::UpdateCDSDBCall(FHospitalCode, database, sql, packet::PacketToDatasetText(delta));

  int64_t result = 0;
  int failures = 0;
  bool failed = false;
  do {
    const Attempt a = CallOnce(client, call);
    failed = a.outcome != Attempt::Outcome::Answered;
    if (failed) ++failures;
    if (!failed) {
      result = a.value.kind == ValueKind::Integer ? a.value.integer : 0;
    } else if (a.outcome == Attempt::Outcome::NoAnswer) {
      LogTableStatus("Error : " + a.error);
      client.Clock().Pause(kRetryPauseMs, stop);
    }
  } while (failed && failures <= kMaxFailuresBeforeGivingUp && !Terminated());
  if (failed) throw std::runtime_error("Too many error : operation abort");
  return result;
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
  if (FUseDatacenterXELibrary) {
    DataSnapUpdate(*this, FSQLConnection, WarehouseOf(FHospitalCode), sql, delta);
  } else {
    CallUpdateCDSDB(WarehouseOf(FHospitalCode), sql, delta);
  }
}

void TTarkoDWSyncThread::ApplyDatacenterRemoteUpdates(const std::string& sql,
                                                      const DataPacket& delta) {
  if (FUseDatacenterXELibrary) {
    DataSnapUpdate(*this, FSQLConnection, "datacenter", sql, delta);
  } else {
    CallUpdateCDSDB("datacenter", sql, delta);
  }
}

void TTarkoDWSyncThread::ExecDWRemoteSQL(const std::string& database, const std::string& sql) {
  const std::string db = database.empty() ? WarehouseOf(FHospitalCode) : database;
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
