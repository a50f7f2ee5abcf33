/*
 * Reduces a request to one canonical text, signs it with HMAC-SHA256 and checks such signatures on
 * the receiving side. SignRequest and VerifySignature share CanonicalRequest and HmacSha256Hex, so
 * a change to the text must reach both ends of the link together. Verify runs VerifySignature,
 * which changes no state, and then RecordNonce, which uses up the nonce; a caller that splits the
 * steps must keep that order. A failed check is reported by throwing WireError.
 */
#include "wire/request_signing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/random.h"
#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

std::string Hex(const unsigned char* data, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

bool IsLowerHex(std::string_view s, size_t length) {
  return s.size() == length && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Twelve characters cannot overflow int64_t. The whole text must be consumed: "1700x" stops at the
// x and is refused.
int64_t ParseTime(std::string_view s) {
  int64_t v = 0;
  if (s.empty() || s.size() > 12) throw WireError("bad request time");
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) throw WireError("bad request time");
  return v;
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr) != 1) {
    throw WireError("SHA-256 failed");
  }
  return Hex(md, n);
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &n) == nullptr) {
    throw WireError("HMAC-SHA256 failed");
  }
  return Hex(md, n);
}

std::string RandomNonce() {
  // Sixteen bytes give the 32 digits that VerifySignature demands of a nonce.
  uint8_t raw[16];
  try {
    platform::FillRandomBytes(raw);
  } catch (const std::exception&) {
    throw WireError("No random source for the nonce");
  }
  return Hex(raw, sizeof raw);
}

int64_t SigningTimeNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// CRYPTO_memcmp takes the same time wherever the contents differ, so timing does not tell how much
// of a value was right. Only a length mismatch returns early.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string CanonicalRequest(std::string_view method, std::string_view path, std::string_view time,
                             std::string_view nonce, std::string_view unit, std::string_view body) {
  std::string c;
  // 70 leaves room for five line breaks and the 64 digits of the body's hash.
  c.reserve(method.size() + path.size() + time.size() + nonce.size() + unit.size() + 70);
  c.append(method).append("\n").append(path).append("\n").append(time).append("\n");
  c.append(nonce).append("\n").append(unit).append("\n").append(Sha256Hex(body));
  return c;
}

HeaderList SignRequest(const Credentials& credentials, std::string_view method,
                       std::string_view path, std::string_view body, int64_t nowSeconds,
                       const std::string& nonce) {
  // One string serves both the signed text and the header, so the two cannot differ.
  const std::string time = std::to_string(nowSeconds);
  const std::string signature = HmacSha256Hex(
      credentials.secureKey, CanonicalRequest(method, path, time, nonce, credentials.unit, body));
  return {{std::string(kHeaderUnit), credentials.unit},
          {std::string(kHeaderSecret), credentials.secret},
          {std::string(kHeaderTime), time},
          {std::string(kHeaderNonce), nonce},
          {std::string(kHeaderSignature), signature}};
}

RequestVerifier::RequestVerifier(std::string secureKey, VerifierOptions options)
    : secureKey_(std::move(secureKey)),
      options_(options),
      nonces_(options.nonceSeconds, options.maxNonces) {
  // With an empty key anyone could compute a matching signature.
  if (secureKey_.empty()) throw WireError("No secure key configured");
}

void RequestVerifier::Verify(std::string_view method, std::string_view path,
                             const ReceivedAuth& auth, std::string_view body, int64_t nowSeconds) {
  VerifySignature(method, path, auth, body, nowSeconds);
  RecordNonce(auth, nowSeconds);
}

void RequestVerifier::VerifySignature(std::string_view method, std::string_view path,
                                      const ReceivedAuth& auth, std::string_view body,
                                      int64_t nowSeconds) const {
  // These format checks cost little and come before the body is hashed.
  if (auth.unit.empty() || auth.unit.size() > 64) throw WireError("missing unit");
  if (!IsLowerHex(auth.nonce, 32)) throw WireError("bad nonce");
  if (!IsLowerHex(auth.signature, 64)) throw WireError("bad signature");
  const int64_t t = ParseTime(auth.time);
  // Both ends are included: with the default 300, a gateway at 1000 accepts times from 700 to
  // 1300.
  if (t < nowSeconds - options_.windowSeconds || t > nowSeconds + options_.windowSeconds) {
    throw WireError("request time outside the allowed window");
  }
  // The time is signed as received, not as parsed: "0700" and "700" are the same number but give
  // different signatures.
  const std::string expected = HmacSha256Hex(
      secureKey_, CanonicalRequest(method, path, auth.time, auth.nonce, auth.unit, body));
  if (!ConstantTimeEquals(expected, auth.signature)) throw WireError("signature mismatch");
}

// Nonces count per unit, so two units may use the same one. Recording before the signature is
// checked would let unsigned requests use up a unit's share. The same error is thrown when that
// share is full.
void RequestVerifier::RecordNonce(const ReceivedAuth& auth, int64_t nowSeconds) {
  if (!nonces_.Insert(auth.unit, auth.nonce, nowSeconds)) throw WireError("nonce already used");
}

std::string SaltedSecretHash(std::string_view salt, std::string_view secret) {
  std::string s(salt);
  s.append(secret);
  return Sha256Hex(s);
}

// The computed hash is 64 lower-case hex digits, so storedHash must be kept in that form; an empty
// one never matches.
bool SecretMatches(std::string_view salt, std::string_view storedHash, std::string_view secret) {
  return ConstantTimeEquals(SaltedSecretHash(salt, secret), storedHash);
}

}  // namespace tarko::wire
