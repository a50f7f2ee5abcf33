/*
 * Converts passwords to and from their stored form with libgcrypt. The constructor derives the key
 * once; Encrypt and Decrypt then walk the text in 8-byte blocks, carrying a chain block from one
 * to the next. Both must start from the same chain and treat the short tail alike, so a change to
 * one needs its mirror in the other.
 */
#include "shell/config/config_cipher.h"

#include <gcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "common/gcrypt_setup.h"
#include "platform/random.h"
#include "shell/config/config_passphrase.h"
#include "shell/config/hex_text.h"

namespace tarko::shell {
namespace {

using Block = std::array<uint8_t, 8>;
constexpr size_t kHeaderSize = 32;

// IDEA on single 8-byte blocks; the chaining is done by hand because the short last block
// follows its own rule.
class Idea {
 public:
  // When the constructor throws, the destructor does not run, so a handle whose key was refused is
  // closed here by hand.
  explicit Idea(const std::array<uint8_t, 16>& key) {
    if (gcry_cipher_open(&handle_, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0) != 0)
      throw std::runtime_error("The IDEA cipher is not available");
    if (gcry_cipher_setkey(handle_, key.data(), key.size()) != 0) {
      gcry_cipher_close(handle_);
      throw std::runtime_error("The IDEA cipher refused its key");
    }
  }
  ~Idea() { gcry_cipher_close(handle_); }
  Idea(const Idea&) = delete;
  Idea& operator=(const Idea&) = delete;

  Block Encrypt(const Block& in) const {
    Block out{};
    gcry_cipher_encrypt(handle_, out.data(), out.size(), in.data(), in.size());
    return out;
  }
  Block Decrypt(const Block& in) const {
    Block out{};
    gcry_cipher_decrypt(handle_, out.data(), out.size(), in.data(), in.size());
    return out;
  }
  // Both directions can compute this from the key alone, so it is not stored with the text.
  Block InitialChain() const {
    return Encrypt(Block{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  }

 private:
  gcry_cipher_hd_t handle_ = nullptr;
};

// The caller guarantees that 8 bytes are left from `at`; there is no check here.
Block TakeBlock(const std::string& data, size_t at) {
  Block b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(data[at + i]);
  return b;
}

void AppendXor(std::string& out, const Block& a, const Block& b, size_t count) {
  for (size_t i = 0; i < count; ++i) out += static_cast<char>(a[i] ^ b[i]);
}

}  // namespace

// The library must be ready before the hash call. SHA-1 gives 20 bytes, of which the last 4 are
// dropped.
ConfigCipher::ConfigCipher(const std::string& passphrase) {
  EnsureGcryptReady();
  std::array<uint8_t, 20> digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), passphrase.data(), passphrase.size());
  std::copy_n(digest.begin(), key_.size(), key_.begin());
}

std::string ConfigCipher::Decrypt(const std::string& storedHex) const {
  if (storedHex.empty()) return {};
  const std::string data = HexToStr(storedHex);
  // An empty password is stored as the header alone, 64 hexadecimal digits, and so comes back as
  // an empty one.
  if (data.size() <= kHeaderSize) return {};
  Idea idea(key_);
  Block chain = idea.InitialChain();
  std::string plain;
  size_t at = kHeaderSize;
  // `at` does not pass the size, so the unsigned subtraction cannot wrap. An 11-byte password
  // gives 43 bytes: one block at 32 to 39, then a tail of 3.
  for (; data.size() - at >= 8; at += 8) {
    Block cipherBlock = TakeBlock(data, at);
    AppendXor(plain, idea.Decrypt(cipherBlock), chain, 8);
    chain = cipherBlock;
  }
  if (at < data.size()) {
    // The tail uses Encrypt in this direction as well: XOR with the same chain block undoes
    // itself.
    chain = idea.Encrypt(chain);
    Block tail{};
    for (size_t i = 0; at + i < data.size(); ++i) tail[i] = static_cast<uint8_t>(data[at + i]);
    AppendXor(plain, tail, chain, data.size() - at);
  }
  return plain;
}

std::string ConfigCipher::Encrypt(const std::string& password,
                                  const std::array<uint8_t, 32>& header) const {
  Idea idea(key_);
  Block chain = idea.InitialChain();
  std::string data(header.begin(), header.end());
  size_t at = 0;
  for (; password.size() - at >= 8; at += 8) {
    Block in = TakeBlock(password, at);
    for (size_t i = 0; i < 8; ++i) in[i] ^= chain[i];
    chain = idea.Encrypt(in);
    data.append(chain.begin(), chain.end());
  }
  if (at < password.size()) {
    chain = idea.Encrypt(chain);
    Block tail{};
    for (size_t i = 0; at + i < password.size(); ++i)
      tail[i] = static_cast<uint8_t>(password[at + i]);
    AppendXor(data, tail, chain, password.size() - at);
  }
  return StrToHex(data);
}

std::string DecryptConfigPassword(const std::string& storedHex) {
  return ConfigCipher(ConfigPassphrase()).Decrypt(storedHex);
}

// A fresh header each time makes the stored text differ even for an unchanged password.
std::string EncryptConfigPassword(const std::string& password) {
  std::array<uint8_t, 32> header{};
  platform::FillRandomBytes(header);
  return ConfigCipher(ConfigPassphrase()).Encrypt(password, header);
}

}  // namespace tarko::shell
