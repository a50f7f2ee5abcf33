// Builds small delta packets for tests: inserts, modifies (original + changed cells) and deletes.
#pragma once

#include <map>
#include <vector>

#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::testing {

// Each adder returns the builder, so a delta reads as one chained expression, and the records end
// up in call order. The constructor marks the packet as a delta before the first row can be added.
class DeltaBuilder {
 public:
  explicit DeltaBuilder(std::vector<packet::FieldDesc> fields) {
    delta_.fields = std::move(fields);
    packet::MarkDelta(delta_);
  }
  DeltaBuilder& Key(std::vector<size_t> fields) {
    packet::SetPrimaryKey(delta_, fields);
    return *this;
  }
  DeltaBuilder& Insert(const std::vector<packet::Value>& row) {
    return Row(packet::kRecInserted, row);
  }
  DeltaBuilder& Delete(const std::vector<packet::Value>& row) {
    return Row(packet::kRecDeleted, row);
  }
  // `changes` maps field index to its new value (monostate = set to NULL).
  DeltaBuilder& Modify(const std::vector<packet::Value>& original,
                       const std::map<size_t, packet::Value>& changes) {
    // A modify takes two adjacent records, the full original and then the changes. With three
    // fields and changes {1: x}, the second record holds unchanged, x, unchanged. An index past
    // the last field is never looked up, so it has no effect.
    Row(packet::kRecOriginal, original);
    packet::RowWriter w = delta_.appendRow(packet::kRecModified);
    for (size_t f = 0; f < delta_.fieldCount(); ++f) {
      auto it = changes.find(f);
      if (it == changes.end()) {
        w.setUnchanged();
      } else {
        w.set(it->second);
      }
    }
    w.finish();
    return *this;
  }
  const packet::DataPacket& packet() const { return delta_; }

 private:
  // Cells are written in field order, so `row` needs one value per field.
  DeltaBuilder& Row(uint8_t status, const std::vector<packet::Value>& row) {
    packet::RowWriter w = delta_.appendRow(status);
    for (const packet::Value& v : row) w.set(v);
    w.finish();
    return *this;
  }
  packet::DataPacket delta_;
};

}  // namespace tarko::testing
