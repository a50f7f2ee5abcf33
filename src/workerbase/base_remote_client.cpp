/*
 * Sends remote-function calls through one shared client and repeats them according to a retry
 * policy. A data call builds its request once, then runs it through TryCall, which sorts each
 * attempt into an answer, a retry or an error that ends the call. The answer comes back through a
 * callback that fills a local of the calling method, and that method turns it into a packet or a
 * count. The public-address lookup has its own shorter loop, because it moves the client's
 * endpoint and treats failures differently.
 */
#include "workerbase/base_remote_client.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/transport_error.h"
#include "platform/random.h"
#include "wire/cds_calls.h"
#include "wire/delta_key.h"

namespace tarko::workerbase {
namespace {

using wire::ValueKind;
using wire::WireValue;

constexpr int kAttempts = 11;
constexpr int kAddressAttempts = 4;
constexpr int kTransportPauseMs = 3000;
constexpr int kAddressPauseMs = 1000;

// Used by the address lookup alone, where an exception answer is worth another try; TryCall keeps
// the two kinds apart.
bool Failed(const WireValue& v) {
  return v.kind == ValueKind::Exception || v.kind == ValueKind::Null;
}

}  // namespace

// The client is built from settings_, not from the parameter, which is already moved from; this
// relies on settings_ being declared before client_.
BaseRemoteClient::BaseRemoteClient(BaseRemoteSettings settings)
    : settings_(std::move(settings)), client_(settings_.datacenter) {}

BaseRemoteClient& BaseRemoteClient::Shared() {
  static BaseRemoteClient client;
  return client;
}

// Settings and client change under one lock, so no call sees a new endpoint with old settings. A
// call in progress delays this until it returns.
void BaseRemoteClient::Configure(BaseRemoteSettings settings) {
  RecursiveMutexLock lock(BaseRemoteLock);
  settings_ = std::move(settings);
  client_.Configure(settings_.datacenter);
}

void BaseRemoteClient::ConfigureDatacenter(remote::HttpSettings datacenter) {
  RecursiveMutexLock lock(BaseRemoteLock);
  settings_.datacenter = std::move(datacenter);
  client_.Configure(settings_.datacenter);
}

std::optional<packet::DataPacket> BaseRemoteClient::CallGetCDS(const std::string& sql) {
  RecursiveMutexLock lock(BaseRemoteLock);
  wire::RemoteCall call;
  call.name = "GetCDS";
  call.Add("sql", WireValue::String(sql));
  std::optional<std::string> answer;
  try {
    // Thread-safety analysis checks a lambda as a function of its own, so the lock held outside
    // has to be declared here again.
    CallRetries().Run([&]() TARKO_REQUIRES(BaseRemoteLock) {
      return TryCall(call, [&](const WireValue& v) {
        answer = v.kind == ValueKind::String ? v.text : std::string();
      });
    });
  } catch (const remote::RemoteError& e) {
    // The auxiliary threads report to the diagnostic log only.
    diag::LogError("GetCDS : " + std::string(e.what()) + " [" + sql + "]");
    return std::nullopt;
  }
  // Still empty when no attempt brought an answer, which differs from an answer with an empty
  // text.
  if (!answer) return std::nullopt;
  // Parsing happens after the retries: a text that cannot be parsed gives no rows and is neither
  // asked for again nor logged.
  try {
    return packet::DatasetTextToPacket(*answer).packet;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

packet::Value BaseRemoteClient::GetCDSValue(const std::string& sql) {
  const std::optional<packet::DataPacket> p = CallGetCDS(sql);
  return p ? packet::FirstValue(*p) : packet::Value{};
}

int64_t BaseRemoteClient::CallUpdateCDS(const packet::DataPacket& delta, const std::string& sql) {
  RecursiveMutexLock lock(BaseRemoteLock);
  // One key for every attempt: an attempt whose answer was lost may have been applied.
  const wire::RemoteCall call =
      wire::UpdateCDSCall(sql, packet::PacketToDatasetText(delta), wire::NewDeltaKey());
  int64_t result = 0;
  const bool done = CallRetries().Run([&]() TARKO_REQUIRES(BaseRemoteLock) {
    return TryCall(
        call, [&](const WireValue& v) { result = v.kind == ValueKind::Integer ? v.integer : 0; });
  });
  // A positive result counts rows not applied. It is logged and returned rather than raised, so
  // the caller has to look at it.
  if (done) {
    // The auxiliary threads report to the diagnostic log only.
    if (result > 0)
      diag::LogError("UpdateCDS : " + std::to_string(result) + " row(s) not applied [" + sql + "]");
    return result;
  }
  throw std::runtime_error("Too many error : operation abort");
}

void BaseRemoteClient::RequestMyIPAddress(std::string& address) {
  RecursiveMutexLock lock(BaseRemoteLock);
  wire::RemoteCall call;
  call.name = "GetMyIPAddress";
  std::optional<std::string> found;
  // Another port of the service on every attempt, each after a pause.
  RetryPolicy addressRetries(kAddressAttempts, kAddressPauseMs);
  addressRetries
      .PauseWith([&clock = client_.Clock()](int ms) { clock.Pause(ms, remote::TransfersAborted); })
      .StopWhen(remote::TransfersAborted);
  addressRetries.Run([&]() TARKO_REQUIRES(BaseRemoteLock) {
    // Every std::exception becomes a retry here, a RemoteError included, so failed attempts still
    // reach the re-pointing after the loop.
    try {
      if (settings_.publicAddressHost.empty())
        PointAtDatacenter();
      else
        client_.Http().SetEndpoint(settings_.publicAddressHost, RandomPublicAddressPort());
      const WireValue v = client_.Call(call);
      if (Failed(v)) return AttemptOutcome::RetryAfterPause;
      found = v.kind == ValueKind::String ? v.text : std::string();
      return AttemptOutcome::Done;
    } catch (const std::exception&) {
      return AttemptOutcome::RetryAfterPause;
    }
  });
  // Later data calls use the same client and do not set the endpoint themselves; without this they
  // would go to the address service.
  PointAtDatacenter();
  if (found) address = *found;
}

bool BaseRemoteClient::HasDatacenter() {
  RecursiveMutexLock lock(BaseRemoteLock);
  return !settings_.datacenter.host.empty();
}

std::string BaseRemoteClient::DatacenterUnit() {
  RecursiveMutexLock lock(BaseRemoteLock);
  return settings_.datacenter.credentials.unit;
}

std::string BaseRemoteClient::RandomPublicAddressPort() const {
  const int first = settings_.publicAddressPortFirst;
  // A last port below the first is raised to it, which keeps the unsigned range at least 1. With
  // 9001 and 9020 the range is 20 ports; with 9001 and 0 it is 9001 alone.
  const int last = std::max(first, settings_.publicAddressPortLast);
  return std::to_string(
      first + static_cast<int>(platform::RandomBelow(static_cast<uint32_t>(last - first) + 1)));
}

// The policy keeps a reference to the client's clock, so it must not outlive the client.
RetryPolicy BaseRemoteClient::CallRetries() {
  RetryPolicy policy(kAttempts, kTransportPauseMs);
  // The client serves several threads: the workers' stop is the process-wide one.
  policy
      .PauseWith([&clock = client_.Clock()](int ms) { clock.Pause(ms, remote::TransfersAborted); })
      .StopWhen(remote::TransfersAborted);
  return policy;
}

// An exception answer is the gateway's answer to this call: raised as RemoteError, never tried
// again, as is a refused unit (AccessRefusedError). A null answer, or none, is tried again after
// a pause.
AttemptOutcome BaseRemoteClient::TryCall(const wire::RemoteCall& call,
                                         const std::function<void(const WireValue&)>& onAnswer) {
  WireValue v;
  try {
    // RemoteError has to be caught before std::exception, or a refused unit would be retried like
    // a transport failure.
    v = client_.Call(call);
  } catch (const remote::RemoteError&) {
    throw;
  } catch (const std::exception&) {
    return AttemptOutcome::RetryAfterPause;
  }
  if (v.kind == ValueKind::Exception) throw remote::RemoteError(v.text);
  if (v.kind == ValueKind::Null) return AttemptOutcome::RetryAfterPause;
  onAnswer(v);
  return AttemptOutcome::Done;
}

void BaseRemoteClient::PointAtDatacenter() {
  client_.Http().SetEndpoint(settings_.datacenter.host, settings_.datacenter.port);
}

}  // namespace tarko::workerbase
