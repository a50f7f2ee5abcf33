// Deltas of the test table shape (vn, hn, note, amount, and the unit's hospcode), built the way
// the agent builds them, for the tests that post deltas through the gateway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::sync {

using DeltaCells = std::vector<std::optional<std::string>>;  // vn, hn, note, amount; nullopt = NULL

// Values for the shape's fields; a hospcode column gets `hospcode`.
inline std::vector<packet::Value> DeltaRow(const packet::DataPacket& shape,
                                           const std::string& hospcode, const DeltaCells& cells) {
  std::vector<packet::Value> row;
  for (const auto& f : shape.fields) {
    const int at = f.name == "vn" ? 0 : f.name == "hn" ? 1 : f.name == "note" ? 2 : 3;
    const std::optional<std::string> c =
        f.name == "hospcode" ? std::optional<std::string>(hospcode) : cells[at];
    row.push_back(c ? packet::ConvertValue(f, packet::Value(*c)) : packet::Value());
  }
  return row;
}

// An empty delta of the shape's fields.
inline packet::DataPacket EmptyDelta(const packet::DataPacket& shape) {
  packet::DataPacket d;
  d.fields = shape.fields;
  d.properties = shape.properties;
  d.setProperty({"DATASET_DELTA", 4, 1, 0, std::string("\1\0\0\0", 4)});
  return d;
}

inline void AddDeltaRow(packet::DataPacket& d, uint8_t status,
                        const std::vector<packet::Value>& row) {
  auto w = d.appendRow(status);
  for (const packet::Value& v : row) w.set(v);
  w.finish();
}

}  // namespace tarko::sync
