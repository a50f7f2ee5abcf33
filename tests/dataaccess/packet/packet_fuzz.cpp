// libFuzzer target for the readers: packet decode, dataset text parse, streaming binary form and
// decompression. The first byte picks the reader; every reader must either succeed or throw
// PacketError, and what it reads must write back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/component_stream.h"
#include "dataaccess/packet/dataset_text.h"

namespace {

using namespace tarko::packet;

void Check(bool ok) {
  if (!ok) std::abort();
}

void FuzzPacket(std::string_view in) {
  DataPacket p = DecodeDataPacket(in);
  Check(EncodeDataPacket(p) == in);
  for (size_t r = 0; r < p.rowCount(); ++r)
    for (size_t f = 0; f < p.fieldCount(); ++f) (void)p.value(r, f);
  try {
    ClientDataSet ds(p);
    (void)ds.data();
    (void)ReadDeltaChanges(p);
  } catch (const PacketError&) {
  } catch (const DataSetError&) {
  }
}

void FuzzText(std::string_view in) {
  DatasetTextContent c = DatasetTextToPacket(in);
  std::string text = PacketToDatasetText(c.packet, c.commandText);
  DatasetTextContent back = DatasetTextToPacket(text);
  Check(EncodeDataPacket(back.packet) == EncodeDataPacket(c.packet));
  Check(back.commandText == c.commandText);
}

void FuzzStream(std::string_view in) {
  std::string text = ObjectBinaryToText(in);
  std::string binary = ObjectTextToBinary(text);
  Check(ObjectBinaryToText(binary) == text);
}

void FuzzDecompress(std::string_view in) {
  std::string out = DecompressPacketString(in);
  Check(DecompressPacketString(CompressPacketString(out)) == out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0:
        FuzzPacket(in);
        break;
      case 1:
        FuzzText(in);
        break;
      case 2:
        FuzzStream(in);
        break;
      default:
        FuzzDecompress(in);
    }
  } catch (const PacketError&) {
  }
  return 0;
}
