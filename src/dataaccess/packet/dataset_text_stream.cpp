/*
 * Writes a packet as dataset text by walking forward over spans of bytes: the length prefix with
 * the packet head, then the rows. The constructor sets up the spans and works out the exact text
 * size. Each Next then takes whole lines of bytes through Take and appends them as hex, with the
 * opening before the first piece and the closing after the last. The spans are views, so the rows
 * must stay in place until the last piece is written.
 */
#include "dataaccess/packet/dataset_text_stream.h"

#include <algorithm>
#include <cstdint>

#include "dataaccess/packet/byte_io.h"

namespace tarko::packet {
namespace {

// The text form of a streamed client dataset whose only property is Data (see
// component_binary_to_text.cpp): 32 bytes of hex per line, indented by four.
constexpr std::string_view kOpening = kStreamedTextOpening;
constexpr std::string_view kClosing = "}\r\nend\r\n";
constexpr std::string_view kLineStart = "\r\n    ";
constexpr size_t kLineBytes = 32;

}  // namespace

DatasetTextStream::DatasetTextStream(const DataPacket& packet)
    : DatasetTextStream(EncodeDataPacketHead(packet), {packet.encodedRows()}) {}

DatasetTextStream::DatasetTextStream(const BlockedPacket& packet)
    : DatasetTextStream(packet.EncodeHead(), packet.RowSpans()) {}

DatasetTextStream::DatasetTextStream(const std::string& head, std::vector<std::string_view> rows) {
  size_t rowBytes = 0;
  for (std::string_view r : rows) rowBytes += r.size();
  const size_t packetBytes = head.size() + rowBytes;
  if (packetBytes + 8 > UINT32_MAX) throw PacketError("Dataset text: packet too large");
  PutU32(prefix_, static_cast<uint32_t>(packetBytes));
  prefix_.append(head);
  spans_.reserve(rows.size() + 1);
  // prefix_ must be complete by now: a later append could move its bytes away from under this
  // view.
  spans_.push_back(prefix_);
  for (std::string_view r : rows)
    if (!r.empty()) spans_.push_back(r);
  dataBytes_ = prefix_.size() + rowBytes;
  // Rounds up, as a short last line has its line start too: 70 bytes make 3 lines, so 140 digits
  // and 3 * 6 characters of line starts.
  const size_t lines = (dataBytes_ + kLineBytes - 1) / kLineBytes;
  size_ = kOpening.size() + dataBytes_ * 2 + lines * kLineStart.size() + kClosing.size();
}

// The caller must not ask for more bytes than remain, or the loop would not end; Next clips its
// count. The result may view scratch, so it holds only while scratch is unchanged.
std::string_view DatasetTextStream::Take(size_t count, std::string& scratch) {
  // Within one span (the common case) the bytes are not copied.
  const std::string_view first = spans_[span_].substr(spanAt_);
  if (count < first.size()) {
    spanAt_ += count;
    return first.substr(0, count);
  }
  scratch.clear();
  while (scratch.size() < count) {
    const std::string_view rest = spans_[span_].substr(spanAt_);
    const size_t n = std::min(rest.size(), count - scratch.size());
    scratch.append(rest.substr(0, n));
    spanAt_ += n;
    // The last span is not stepped past, so span_ stays a valid index at the end of the data.
    if (spanAt_ == spans_[span_].size() && span_ + 1 < spans_.size()) {
      ++span_;
      spanAt_ = 0;
    }
  }
  return scratch;
}

bool DatasetTextStream::Next(std::string& out, size_t bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  if (finished_) return false;
  if (!started_) {
    out.append(kOpening);
    started_ = true;
  }
  // Whole lines let the next piece begin with a line start: 1000 characters allow 1000 / 70 = 14
  // lines, or 448 bytes.
  const size_t lines = std::max<size_t>(1, bytes / (kLineBytes * 2 + kLineStart.size()));
  const size_t count = std::min(lines * kLineBytes, dataBytes_ - nextByte_);
  std::string scratch;
  const std::string_view span = Take(count, scratch);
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
  // The call that writes the closing still returns true; the call after it returns false.
  if (nextByte_ == dataBytes_) {
    out.append(kClosing);
    finished_ = true;
  }
  return true;
}

std::string BlockedPacketToDatasetText(const BlockedPacket& packet) {
  DatasetTextStream stream(packet);
  std::string text;
  text.reserve(stream.size());
  while (stream.Next(text, stream.size())) {
  }
  return text;
}

}  // namespace tarko::packet
