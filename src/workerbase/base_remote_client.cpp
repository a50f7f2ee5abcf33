#include "workerbase/base_remote_client.h"

#include <mutex>
#include <random>
#include <stdexcept>

#include "common/globals.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/transport_error.h"

namespace tarko::workerbase {
namespace {

using wire::ValueKind;
using wire::WireValue;

constexpr int kAttempts = 11;
constexpr int kAddressAttempts = 4;
constexpr int kTransportPauseMs = 3000;

bool Failed(const WireValue& v) {
  return v.kind == ValueKind::Exception || v.kind == ValueKind::Null;
}

}  // namespace

BaseRemoteClient::BaseRemoteClient(BaseRemoteSettings settings)
    : settings_(std::move(settings)), client_(settings_.datacenter) {}

BaseRemoteClient& BaseRemoteClient::Shared() {
  static BaseRemoteClient client;
  return client;
}

void BaseRemoteClient::Configure(BaseRemoteSettings settings) {
  std::lock_guard lock(BaseRemoteLock);
  settings_ = std::move(settings);
  client_.Configure(settings_.datacenter);
}

std::optional<packet::DataPacket> BaseRemoteClient::CallGetCDS(const std::string& sql) {
  std::lock_guard lock(BaseRemoteLock);
  wire::RemoteCall call;
  call.name = "GetCDS";
  call.Add("sql", WireValue::String(sql));
  std::optional<std::string> answer;
  for (int attempt = 0; attempt < kAttempts && !answer; ++attempt) {
    try {
      const WireValue v = client_.Call(call);
      if (!Failed(v)) answer = v.kind == ValueKind::String ? v.text : std::string();
    } catch (const std::exception&) {
      client_.Clock().Pause(kTransportPauseMs, {});
    }
  }
  if (!answer) return std::nullopt;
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
  std::lock_guard lock(BaseRemoteLock);
  wire::RemoteCall call;
  call.name = "UpdateCDS";
  call.Add("sql", WireValue::String(sql))
      .Add("mydata", WireValue::String(packet::PacketToDatasetText(delta)));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    try {
      const WireValue v = client_.Call(call);
      if (!Failed(v)) return v.kind == ValueKind::Integer ? v.integer : 0;
    } catch (const std::exception&) {
      client_.Clock().Pause(kTransportPauseMs, {});
    }
  }
  throw std::runtime_error("Too many error : operation abort");
}

void BaseRemoteClient::RequestMyIPAddress(std::string& address) {
  std::lock_guard lock(BaseRemoteLock);
  wire::RemoteCall call;
  call.name = "GetMyIPAddress";
  std::optional<std::string> found;
  for (int attempt = 0; attempt < kAddressAttempts && !found; ++attempt) {
    try {
      client_.Http().SetEndpoint(settings_.publicAddressHost, RandomPublicAddressPort());
      const WireValue v = client_.Call(call);
      if (!Failed(v)) found = v.kind == ValueKind::String ? v.text : std::string();
    } catch (const std::exception&) {
    }
  }
  PointAtDatacenter();
  if (found) address = *found;
}

std::string BaseRemoteClient::RandomPublicAddressPort() const {
  // A fresh seed for every choice, so consecutive attempts do not repeat one sequence.
  std::mt19937 gen(std::random_device{}());
  std::uniform_int_distribution<int> pick(settings_.publicAddressPortFirst,
                                          settings_.publicAddressPortLast);
  return std::to_string(pick(gen));
}

void BaseRemoteClient::PointAtDatacenter() {
  client_.Http().SetEndpoint(settings_.datacenter.host, settings_.datacenter.port);
}

}  // namespace tarko::workerbase
