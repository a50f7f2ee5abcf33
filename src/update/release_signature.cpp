/*
 * Creates Ed25519 key pairs, signs release bytes and checks a file against a detached signature,
 * all through libsodium. Keys and signatures enter as hexadecimal text, are trimmed, and reach the
 * library only after decoding to exactly the size it expects. A bad key is reported by exception,
 * a bad signature by a SignatureCheck value. No state is kept between calls, and the functions
 * that sign, verify or make keys start the library first.
 */
#include "update/release_signature.h"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace tarko::update {
namespace {

void InitSodium() {
  // Later calls return 1 for a library that is already started, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("The signature library cannot start");
}

std::string ToHex(const unsigned char* bytes, size_t size) {
  // sodium_bin2hex also writes a closing NUL: 32 bytes need 65 characters, and dropping the last
  // leaves 64 digits.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

// Exactly `size` bytes from hexadecimal text (no separators), or false.
bool FromHex(const std::string& hex, std::vector<unsigned char>& out, size_t size) {
  if (hex.size() != size * 2) return false;
  out.assign(size, 0);
  size_t written = 0;
  const char* end = nullptr;
  // With an end pointer given, decoding stops at a foreign character and can still return 0. A 'g'
  // at index 10 of 64 would otherwise pass with 5 bytes written; the count and end checks refuse
  // it.
  return sodium_hex2bin(out.data(), size, hex.data(), hex.size(), nullptr, &written, &end) == 0 &&
         written == size && end == hex.data() + hex.size();
}

// The cast to unsigned keeps bytes from 0x80 up, which a signed char would make negative and so
// trim as blanks.
std::string Trimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  return text.substr(start);
}

std::vector<unsigned char> PublicKey(const std::string& publicKeyHex) {
  std::vector<unsigned char> key;
  if (!FromHex(Trimmed(publicKeyHex), key, crypto_sign_PUBLICKEYBYTES))
    throw ReleaseKeyError("The release public key is not 64 hexadecimal digits");
  return key;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return !in.bad();
}

}  // namespace

ReleaseKeyPair NewReleaseKeyPair() {
  InitSodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  ReleaseKeyPair pair{ToHex(pk, sizeof pk), ToHex(sk, sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  return pair;
}

std::string SignReleaseBytes(const std::string& bytes, const std::string& secretKeyHex) {
  InitSodium();
  std::vector<unsigned char> sk;
  if (!FromHex(Trimmed(secretKeyHex), sk, crypto_sign_SECRETKEYBYTES))
    throw ReleaseKeyError("The release secret key is not 128 hexadecimal digits");
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  return ToHex(sig, sizeof sig);
}

std::string SignReleaseFile(const std::string& path, const std::string& secretKeyHex) {
  std::string bytes;
  if (!ReadWhole(path, bytes)) throw std::runtime_error("Cannot read " + path);
  return SignReleaseBytes(bytes, secretKeyHex);
}

void RequireReleasePublicKey(const std::string& publicKeyHex) {
  (void)PublicKey(publicKeyHex);
}

SignatureCheck VerifyReleaseFile(const std::string& path, const std::string& signatureHex,
                                 const std::string& publicKeyHex) {
  InitSodium();
  const std::vector<unsigned char> pk = PublicKey(publicKeyHex);
  std::vector<unsigned char> sig;
  // Checked before the file is read, so a missing signature is Malformed even when the file is
  // unreadable.
  if (!FromHex(Trimmed(signatureHex), sig, crypto_sign_BYTES)) return SignatureCheck::Malformed;
  std::string bytes;
  if (!ReadWhole(path, bytes)) return SignatureCheck::Unreadable;
  const int rc = crypto_sign_verify_detached(
      sig.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), pk.data());
  return rc == 0 ? SignatureCheck::Valid : SignatureCheck::DoesNotVerify;
}

std::string ReadReleaseSecretKeyFile(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) throw ReleaseKeyError("Cannot read the key file " + path);
  line = Trimmed(line);
  // Decoded only to prove the text usable, then wiped; the caller gets the text, which
  // SignReleaseBytes decodes again.
  std::vector<unsigned char> sk;
  if (!FromHex(line, sk, crypto_sign_SECRETKEYBYTES))
    throw ReleaseKeyError("The key file " + path + " holds no release secret key");
  sodium_memzero(sk.data(), sk.size());
  return line;
}

}  // namespace tarko::update
