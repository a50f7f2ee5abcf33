#include "datacenter/service/server_methods.h"

#include <algorithm>

#include "dataaccess/packet/dataset_text.h"
#include "datacenter/service/answer_compression.h"

namespace tarko::datacenter {
namespace {

using wire::WireValue;

const std::string& Param(std::string_view method, const std::vector<std::string>& params,
                         size_t index, size_t count) {
  if (params.size() != count) {
    throw CallError(std::string(method) + " takes " + std::to_string(count) + " parameter(s)");
  }
  return params[index];
}

std::string Decompressed(std::string_view text, size_t maxBytes) {
  try {
    return packet::DecompressPacketString(text, maxBytes);
  } catch (const packet::PacketError& e) {
    throw CallError(e.what());
  }
}

// The update methods take the delta key as one more, optional, last parameter: `count` without
// it, `count` + 1 with it.
std::string_view DeltaKey(std::string_view method, const std::vector<std::string>& params,
                          size_t count) {
  if (params.size() == count + 1) return params[count];
  if (params.size() != count) {
    throw CallError(std::string(method) + " takes " + std::to_string(count) + " parameter(s) and " +
                    "an optional delta key");
  }
  return {};
}

}  // namespace

int64_t ServerMethods::ApplyDatasetText(const UnitIdentity& unit, std::string_view database,
                                        std::string_view datasetText, std::string_view deltaKey) {
  const auto content = GatewayService::ParseDatasetText(datasetText);
  if (content.commandText.empty()) {
    throw CallError("The dataset text has no CommandText naming the target table");
  }
  return service_.ApplyDelta(unit, database, content.commandText, content.packet, deltaKey);
}

WireValue ServerMethods::Call(const UnitIdentity& unit, std::string_view m,
                              const std::vector<std::string>& p) {
  if (m == "EchoString") return WireValue::String(Param(m, p, 0, 1));
  if (m == "ReverseString") {
    std::string s = Param(m, p, 0, 1);
    std::reverse(s.begin(), s.end());
    return WireValue::String(std::move(s));
  }
  if (m == "GetClientDatasetString") {
    return WireValue::String(service_.ReadDatasetText(unit, kDefaultDatabase, Param(m, p, 0, 1)));
  }
  if (m == "GetClientDatasetCompressString") {
    return WireValue::String(CompressAnswer(
        service_.ReadDatasetText(unit, kDefaultDatabase, Param(m, p, 0, 1)), service_.settings()));
  }
  if (m == "GetClientDatasetCompressStringDB") {
    return WireValue::String(CompressAnswer(
        service_.ReadDatasetText(unit, Param(m, p, 0, 2), Param(m, p, 1, 2)), service_.settings()));
  }
  if (m == "ExecuteSQLDB") {
    service_.Execute(unit, Param(m, p, 0, 2), Param(m, p, 1, 2));
    return WireValue::Boolean(true);
  }
  if (m == "UpdateClientDatasetString") {
    const std::string_view key = DeltaKey(m, p, 1);
    return WireValue::Integer(ApplyDatasetText(unit, kDefaultDatabase, p[0], key));
  }
  if (m == "UpdateClientDatasetCompressString") {
    const std::string_view key = DeltaKey(m, p, 1);
    return WireValue::Integer(ApplyDatasetText(
        unit, kDefaultDatabase, Decompressed(p[0], service_.settings().maxDecodedBytes), key));
  }
  if (m == "UpdateClientDatasetCompressStringDB") {
    const std::string_view key = DeltaKey(m, p, 2);
    return WireValue::Integer(
        ApplyDatasetText(unit, p[0], Decompressed(p[1], service_.settings().maxDecodedBytes), key));
  }
  throw CallError("Unknown server method " + std::string(m));
}

}  // namespace tarko::datacenter
