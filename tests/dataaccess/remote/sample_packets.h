// A small result packet and its dataset text for transport tests: an integer key, a TIS-620 name
// and a NULL.
#pragma once

#include <string>

#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::testkit {

inline const std::string kThaiName = "\xca\xc1\xb7\xc3 \xe3\xa8\xb4\xd5";  // TIS-620 bytes

inline packet::DataPacket SamplePacket() {
  packet::DataPacket p;
  p.fields.push_back(packet::MakeIntField("id", 4));
  p.fields.push_back(packet::MakeStringField("name", 50));
  auto r1 = p.appendRow();
  r1.set(int64_t{1});
  r1.set(kThaiName);
  r1.finish();
  auto r2 = p.appendRow();
  r2.set(int64_t{2});
  r2.setNull();
  r2.finish();
  return p;
}

inline std::string SampleDatasetText() {
  return packet::PacketToDatasetText(SamplePacket());
}

}  // namespace tarko::testkit
