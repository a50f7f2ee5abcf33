/*
 * Maps a method name and its text parameters to a GatewayService call and wraps the result as a
 * WireValue. Names match exactly, including case. Methods ending in DB take the database as their
 * first parameter; the other dataset methods use kDefaultDatabase. Compressed variants differ only
 * in packing the answer or unpacking the input around the same service call. An unknown name or a
 * wrong parameter count ends in CallError.
 */
#include "server_methods.h"

#include <algorithm>

#include "dataaccess/packet/dataset_text.h"

namespace tarko::datacenter {
namespace {

using wire::WireValue;

// The count must match exactly, so surplus parameters are refused too. The reference points into
// `params` and lives no longer than that vector.
const std::string& Param(std::string_view method, const std::vector<std::string>& params,
                         size_t index, size_t count) {
  if (params.size() != count) {
    throw CallError(std::string(method) + " takes " + std::to_string(count) + " parameter(s)");
  }
  return params[index];
}

// Passes the size bound on to the decompressor and turns its PacketError into the CallError used
// for other bad input.
std::string Decompressed(std::string_view text, size_t maxBytes) {
  try {
    return packet::DecompressPacketString(text, maxBytes);
  } catch (const packet::PacketError& e) {
    throw CallError(e.what());
  }
}

}  // namespace

int64_t ServerMethods::ApplyDatasetText(const UnitIdentity& unit, std::string_view database,
                                        std::string_view datasetText) {
  const auto content = GatewayService::ParseDatasetText(datasetText);
  // The target table comes from the dataset text itself, not from a parameter, so without it there
  // is nothing to apply the delta to.
  if (content.commandText.empty()) {
    throw CallError("The dataset text has no CommandText naming the target table");
  }
  return service_.ApplyDelta(unit, database, content.commandText, content.packet);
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
    return WireValue::String(packet::CompressPacketString(
        service_.ReadDatasetText(unit, kDefaultDatabase, Param(m, p, 0, 1))));
  }
  if (m == "GetClientDatasetCompressStringDB") {
    return WireValue::String(packet::CompressPacketString(
        service_.ReadDatasetText(unit, Param(m, p, 0, 2), Param(m, p, 1, 2))));
  }
  if (m == "ExecuteSQLDB") {
    // True means only that Execute did not throw; no row count is returned.
    service_.Execute(unit, Param(m, p, 0, 2), Param(m, p, 1, 2));
    return WireValue::Boolean(true);
  }
  if (m == "UpdateClientDatasetString") {
    return WireValue::Integer(ApplyDatasetText(unit, kDefaultDatabase, Param(m, p, 0, 1)));
  }
  if (m == "UpdateClientDatasetCompressString") {
    return WireValue::Integer(
        ApplyDatasetText(unit, kDefaultDatabase,
                         Decompressed(Param(m, p, 0, 1), service_.settings().maxDecodedBytes)));
  }
  if (m == "UpdateClientDatasetCompressStringDB") {
    // Decompression finishes before ApplyDatasetText starts, so text that cannot be unpacked
    // changes no rows.
    return WireValue::Integer(
        ApplyDatasetText(unit, Param(m, p, 0, 2),
                         Decompressed(Param(m, p, 1, 2), service_.settings().maxDecodedBytes)));
  }
  throw CallError("Unknown server method " + std::string(m));
}

}  // namespace tarko::datacenter
