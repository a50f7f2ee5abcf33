/*
 * Streams the file through a libgcrypt MD5 context in 64 KiB blocks, so memory use does not grow
 * with the file's size.
 */
#include "common/file_md5.h"

#include <gcrypt.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/gcrypt_setup.h"

namespace tarko {

std::string GetFileMD5(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file " + fileName);
  EnsureGcryptReady();
  gcry_md_hd_t raw = nullptr;
  if (gcry_md_open(&raw, GCRY_MD_MD5, 0) != 0) throw std::runtime_error("MD5 is not available");
  // Closes the context on every way out from here, including the throw below.
  std::unique_ptr<gcry_md_handle, void (*)(gcry_md_hd_t)> md(raw, gcry_md_close);
  std::array<char, 65536> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    // The last read usually comes up short and ends the loop; gcount() gives the bytes that did
    // arrive, zero for an empty file.
    gcry_md_write(md.get(), buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error("Cannot read file " + fileName);
  const unsigned char* digest = gcry_md_read(md.get(), GCRY_MD_MD5);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace tarko
