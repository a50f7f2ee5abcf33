/*
 * Checks the cipher for stored configuration passwords against a second encrypter built directly
 * on libgcrypt, and pins down how it treats letter case, length, empty text and non-hex text. The
 * stored form is 64 hex characters of header followed by two hex characters per password byte. The
 * reference encrypter derives nothing from the header, so the tests can fill it with constants;
 * the last test compares the headers of two encryptions of the same password.
 */
#include "shell/config/config_cipher.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include "shell/config/config_passphrase.h"
#include "shell/config/hex_text.h"

namespace tarko::shell {
namespace {

std::array<uint8_t, 32> Header(uint8_t fill) {
  std::array<uint8_t, 32> h{};
  h.fill(fill);
  return h;
}

// The stored form built another way: libgcrypt's own CBC for the whole blocks and its CFB for
// the short tail, which is the same "encrypt the chain, XOR" step.
std::string ReferenceStored(const std::string& passphrase, const std::string& password) {
  // SHA-1 yields 20 bytes, but IDEA takes a 16-byte key, so the last four digest bytes go unused.
  uint8_t digest[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, passphrase.data(), passphrase.size());
  gcry_cipher_hd_t ecb, cbc, cfb;
  gcry_cipher_open(&ecb, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0);
  gcry_cipher_open(&cbc, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CBC, 0);
  gcry_cipher_open(&cfb, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0);
  for (auto h : {ecb, cbc, cfb}) gcry_cipher_setkey(h, digest, 16);
  uint8_t iv[8], ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The IV is a block of 0xFF bytes encrypted under the key, so it depends on the passphrase
  // alone.
  gcry_cipher_encrypt(ecb, iv, 8, ones, 8);
  // Rounds down to whole blocks: "nine char" (9 bytes) gives 8 and a tail of 1, "x" gives 0,
  // "exactly8" leaves no tail.
  const size_t whole = password.size() / 8 * 8;
  std::string out(password.size(), '\0');
  gcry_cipher_setiv(cbc, iv, 8);
  gcry_cipher_encrypt(cbc, out.data(), whole, password.data(), whole);
  // The tail chains from the last ciphertext block, or from the IV when the password is shorter
  // than one block.
  const uint8_t* chain = whole ? reinterpret_cast<const uint8_t*>(out.data() + whole - 8) : iv;
  gcry_cipher_setiv(cfb, chain, 8);
  gcry_cipher_encrypt(cfb, out.data() + whole, password.size() - whole, password.data() + whole,
                      password.size() - whole);
  for (auto h : {ecb, cbc, cfb}) gcry_cipher_close(h);
  // 64 letters A are the hex form of 32 bytes 0xAA, which is why the comparison with Encrypt
  // passes Header(0xAA).
  return std::string(64, 'A') + StrToHex(out);
}

TEST(ConfigCipherTest, DecryptsWhatAnIndependentEncrypterWrote) {
  ConfigCipher cipher(kDefaultConfigPassphrase);  // also readies libgcrypt for the reference
  for (std::string password : {"x", "secret1", "exactly8", "nine char", "sixteen-chars-pw",
                               "a longer password \xA1\xB2 with 8-bit bytes and a tail"}) {
    const std::string stored = ReferenceStored(kDefaultConfigPassphrase, password);
    EXPECT_EQ(cipher.Decrypt(stored), password);
    EXPECT_EQ(cipher.Encrypt(password, Header(0xAA)), stored) << password;
  }
}

TEST(ConfigCipherTest, StoredTextRules) {
  ConfigCipher cipher(kDefaultConfigPassphrase);
  const std::string stored = cipher.Encrypt("Pa55word", Header(7));
  std::string lower = stored;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(cipher.Decrypt(lower), "Pa55word");
  EXPECT_EQ(cipher.Decrypt(""), "");
  EXPECT_EQ(cipher.Decrypt(std::string(64, '0')), "");
  // 66 characters are the header plus one ciphertext byte, so one password byte comes back.
  EXPECT_EQ(cipher.Decrypt(stored.substr(0, 66)).size(), 1u);  // nothing trimmed or padded
  try {
    cipher.Decrypt(stored + "A");
    FAIL() << "odd length accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "HexToStr input length must be an even number");
  }
  // The length is even here, so it is the non-hex digits that must raise the error.
  EXPECT_THROW(cipher.Decrypt(std::string(64, '0') + "ZZ"), std::runtime_error);
}

TEST(ConfigCipherTest, WrongPassphraseGivesAnotherPasswordWithoutError) {
  const std::string stored = ConfigCipher("another passphrase").Encrypt("secret!!x", Header(1));
  std::string wrong;
  // The stored form carries no check value, so a wrong key goes unnoticed and yields other bytes
  // of the same length.
  EXPECT_NO_THROW(wrong = ConfigCipher(kDefaultConfigPassphrase).Decrypt(stored));
  EXPECT_EQ(wrong.size(), 9u);
  EXPECT_NE(wrong, "secret!!x");
}

TEST(ConfigCipherTest, RandomHeaderEveryTime) {
  const std::string a = EncryptConfigPassword("same"), b = EncryptConfigPassword("same");
  EXPECT_NE(a.substr(0, 64), b.substr(0, 64));
  EXPECT_EQ(DecryptConfigPassword(a), "same");
  EXPECT_EQ(a.size(), 64u + 8u);
}

}  // namespace
}  // namespace tarko::shell
