#include "sync/remote_text.h"

namespace tarko::sync {

std::string TrimmedUpper(std::string_view sql) {
  size_t b = 0;
  size_t e = sql.size();
  while (b < e && static_cast<unsigned char>(sql[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(sql[e - 1]) <= ' ') --e;
  std::string out(sql.substr(b, e - b));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

packet::Value FirstValue(const packet::DataPacket& packet) {
  if (packet.rowCount() == 0 || packet.fieldCount() == 0) return {};
  return packet.value(0, 0);
}

}  // namespace tarko::sync
