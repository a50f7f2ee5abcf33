// DatasetTextStream: the dataset text of a packet (without a command text) written in pieces
// straight from the packet's records, never as a whole binary form or a whole text. The bytes are
// exactly those of PacketToDatasetText(packet), and their count is known before the first piece,
// so a framing that states the length up front can be sent while the text is being written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <vector>

#include "dataaccess/packet/blocked_packet.h"
#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

// How the text begins: the dataset's only property is Data, in hex.
inline constexpr std::string_view kStreamedTextOpening = "object TClientDataSet\r\n  Data = {";

class DatasetTextStream {
 public:
  // Keeps a reference to `packet`, which must outlive the stream and not change.
  explicit DatasetTextStream(const DataPacket& packet);
  explicit DatasetTextStream(const BlockedPacket& packet);
  DatasetTextStream(const DatasetTextStream&) = delete;  // views into its own prefix
  DatasetTextStream& operator=(const DatasetTextStream&) = delete;

  size_t size() const { return size_; }
  // Appends the next piece of about `bytes` characters (at least one line) to `out`; false once
  // the whole text was written.
  bool Next(std::string& out, size_t bytes);

 private:
  DatasetTextStream(const std::string& head, std::vector<std::string_view> rows);
  // The next `count` bytes of the Data value (length prefix, packet head, records).
  std::string_view Take(size_t count, std::string& scratch);

  std::string prefix_;                   // the Data value's length prefix and the packet head
  std::vector<std::string_view> spans_;  // prefix_, then the records block by block
  size_t span_ = 0;                      // the span the next byte is in
  size_t spanAt_ = 0;                    // and its offset there
  size_t dataBytes_ = 0;                 // of all spans
  size_t size_ = 0;
  size_t nextByte_ = 0;  // of the Data value
  bool started_ = false;
  bool finished_ = false;
};

// The whole text at once: PacketToDatasetText of the same packet.
std::string BlockedPacketToDatasetText(const BlockedPacket& packet);

}  // namespace tarko::packet
