#include "dataaccess/packet/dataset_text_stream.h"

#include <algorithm>
#include <cstdint>

#include "dataaccess/packet/byte_io.h"

namespace tarko::packet {
namespace {

// The text form of a streamed client dataset whose only property is Data (see
// component_binary_to_text.cpp): 32 bytes of hex per line, indented by four.
constexpr std::string_view kOpening = "object TClientDataSet\r\n  Data = {";
constexpr std::string_view kClosing = "}\r\nend\r\n";
constexpr std::string_view kLineStart = "\r\n    ";
constexpr size_t kLineBytes = 32;

}  // namespace

DatasetTextStream::DatasetTextStream(const DataPacket& packet) : rows_(packet.encodedRows()) {
  const std::string head = EncodeDataPacketHead(packet);
  const size_t packetBytes = head.size() + rows_.size();
  if (packetBytes + 8 > UINT32_MAX) throw PacketError("Dataset text: packet too large");
  PutU32(prefix_, static_cast<uint32_t>(packetBytes));
  prefix_.append(head);
  dataBytes_ = prefix_.size() + rows_.size();
  const size_t lines = (dataBytes_ + kLineBytes - 1) / kLineBytes;
  size_ = kOpening.size() + dataBytes_ * 2 + lines * kLineStart.size() + kClosing.size();
}

std::string_view DatasetTextStream::Span(size_t from, size_t count, std::string& scratch) const {
  if (from >= prefix_.size()) return rows_.substr(from - prefix_.size(), count);
  if (from + count <= prefix_.size()) return std::string_view(prefix_).substr(from, count);
  scratch.assign(prefix_, from);
  scratch.append(rows_.substr(0, count - scratch.size()));
  return scratch;
}

bool DatasetTextStream::Next(std::string& out, size_t bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  if (finished_) return false;
  if (!started_) {
    out.append(kOpening);
    started_ = true;
  }
  const size_t lines = std::max<size_t>(1, bytes / (kLineBytes * 2 + kLineStart.size()));
  const size_t count = std::min(lines * kLineBytes, dataBytes_ - nextByte_);
  std::string scratch;
  const std::string_view span = Span(nextByte_, count, scratch);
  const size_t at = out.size();
  out.resize(at + count * 2 + ((count + kLineBytes - 1) / kLineBytes) * kLineStart.size());
  char* o = out.data() + at;
  for (size_t i = 0; i < count; ++i) {
    if (i % kLineBytes == 0) o = std::copy(kLineStart.begin(), kLineStart.end(), o);
    const auto b = static_cast<uint8_t>(span[i]);
    *o++ = kHex[b >> 4];
    *o++ = kHex[b & 15];
  }
  nextByte_ += count;
  if (nextByte_ == dataBytes_) {
    out.append(kClosing);
    finished_ = true;
  }
  return true;
}

}  // namespace tarko::packet
