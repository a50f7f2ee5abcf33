// The cipher of passwords in the configuration file: IDEA keyed with the first 16 bytes of the
// SHA-1 of the passphrase, CBC from the encryption of FF x 8, a short last block enciphered as
// the stream chain := E(chain), data XOR chain. Stored text := hex(32-byte header, not checked ||
// ciphertext). Nothing is padded or trimmed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarko::shell {

class ConfigCipher {
 public:
  explicit ConfigCipher(const std::string& passphrase);

  // The stored hexadecimal text back to the password; "" for "" or a text of header only.
  std::string Decrypt(const std::string& storedHex) const;
  // The password to stored hexadecimal text (upper case) behind the given header.
  std::string Encrypt(const std::string& password, const std::array<uint8_t, 32>& header) const;

 private:
  std::array<uint8_t, 16> key_{};
};

// Decrypts with the configured passphrase (ConfigPassphrase()).
std::string DecryptConfigPassword(const std::string& storedHex);
// Encrypts with the configured passphrase behind a random header.
std::string EncryptConfigPassword(const std::string& password);

}  // namespace tarko::shell
