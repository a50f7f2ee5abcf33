/*
 * Hashes the bytes in a single libgcrypt call and writes two digits per byte, high half first; an
 * empty text is hashed like any other.
 */
#include "common/text_sha1.h"

#include <gcrypt.h>

#include <array>

#include "common/gcrypt_setup.h"

namespace tarko {

std::string TextSha1(std::string_view text) {
  EnsureGcryptReady();
  std::array<unsigned char, 20> digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), text.data(), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

}  // namespace tarko
