// zlib container (header, deflate, Adler-32) at the default level, fed and drained in 32768-byte
// pieces.
#include <zlib.h>

#include <algorithm>

#include "dataaccess/packet/dataset_text.h"

namespace tarko::packet {
namespace {

constexpr size_t kPiece = 32768;

// The stream's own message is the more specific one; zError gives the general text for the code.
std::string ZlibMessage(const z_stream& z, int rc) {
  if (z.msg != nullptr) return z.msg;
  const char* m = zError(rc);
  return m != nullptr ? m : "zlib error " + std::to_string(rc);
}

}  // namespace

std::string CompressPacketString(std::string_view text) {
  return CompressPacketString(text, Z_DEFAULT_COMPRESSION);
}

std::string CompressPacketString(std::string_view text, int level) {
  z_stream z{};
  int rc = deflateInit(&z, level);
  if (rc != Z_OK) throw PacketError("Compression error: " + ZlibMessage(z, rc));
  std::string out;
  char piece[kPiece];
  size_t fed = 0;
  do {
    // Feeding in pieces also keeps the count within zlib's uInt, however long the text is.
    size_t n = std::min(kPiece, text.size() - fed);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + fed));
    z.avail_in = static_cast<uInt>(n);
    fed += n;
    // An empty text gets Z_FINISH in the first round, so it too yields a complete container.
    int flush = fed == text.size() ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output piece may mean that deflate holds more, so it is called again
    // until it leaves room. By then it has used up the input piece.
    do {
      z.next_out = reinterpret_cast<Bytef*>(piece);
      z.avail_out = kPiece;
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&z);
        throw PacketError("Compression error: " + ZlibMessage(z, rc));
      }
      out.append(piece, kPiece - z.avail_out);
    } while (z.avail_out == 0);
  } while (fed < text.size());
  deflateEnd(&z);
  return out;
}

std::string DecompressPacketString(std::string_view compressed, size_t maxOutputBytes) {
  z_stream z{};
  int rc = inflateInit(&z);
  if (rc != Z_OK) throw PacketError("Decompression error: " + ZlibMessage(z, rc));
  std::string out;
  char piece[kPiece];
  size_t fed = 0;
  while (true) {
    // Refilled only when zlib has consumed the previous piece, since one input piece can expand
    // into many output pieces.
    if (z.avail_in == 0 && fed < compressed.size()) {
      size_t n = std::min(kPiece, compressed.size() - fed);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = kPiece;
    rc = inflate(&z, Z_NO_FLUSH);
    // No preset dictionary is supplied, so a stream that asks for one counts as corrupt.
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
    out.append(piece, kPiece - z.avail_out);
    // Checked after each piece, so out passes the limit by at most 32768 bytes before this throws.
    // A result of exactly maxOutputBytes is accepted.
    if (out.size() > maxOutputBytes) {
      inflateEnd(&z);
      throw PacketError("Decompression error: the text expands beyond " +
                        std::to_string(maxOutputBytes) + " bytes");
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_in == 0 && fed < compressed.size())) continue;
    // Z_BUF_ERROR with all input used: the stream stops before its end (an empty text too).
    std::string msg = ZlibMessage(z, rc);
    inflateEnd(&z);
    throw PacketError("Decompression error: " + msg);
  }
  // The container must fill the whole input; bytes may be left over in the current piece or not
  // yet fed at all.
  bool trailing = z.avail_in != 0 || fed != compressed.size();
  inflateEnd(&z);
  if (trailing) throw PacketError("Decompression error: data after the end of the stream");
  return out;
}

}  // namespace tarko::packet
