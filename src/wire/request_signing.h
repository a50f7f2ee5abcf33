// Request authentication of the datacenter link. The client signs every request with the secure
// key (HMAC-SHA256 over a canonical text that binds method, path, time, nonce, unit and the
// body's hash); the gateway verifies it. The key never travels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/nonce_cache.h"

namespace tarko::wire {

inline constexpr std::string_view kHeaderUnit = "X-Tarko-Unit";
inline constexpr std::string_view kHeaderSecret = "X-Tarko-Secret";
inline constexpr std::string_view kHeaderTime = "X-Tarko-Time";
inline constexpr std::string_view kHeaderNonce = "X-Tarko-Nonce";
inline constexpr std::string_view kHeaderSignature = "X-Tarko-Signature";

// What a client needs to sign. Held in memory only; never logged or shown.
struct Credentials {
  std::string unit;       // the hospital code
  std::string secret;     // the unit's secret
  std::string secureKey;  // the deployment's secure key
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

std::string Sha256Hex(std::string_view data);
std::string HmacSha256Hex(std::string_view key, std::string_view data);
// 32 lower-case hexadecimal digits from the system's random source.
std::string RandomNonce();
// Seconds since 1970 (UTC) now: the time a client signs a request with and a gateway checks.
int64_t SigningTimeNow();
bool ConstantTimeEquals(std::string_view a, std::string_view b);

std::string CanonicalRequest(std::string_view method, std::string_view path, std::string_view time,
                             std::string_view nonce, std::string_view unit, std::string_view body);

// The five authentication headers for one request. `body` is the body exactly as sent.
HeaderList SignRequest(const Credentials& credentials, std::string_view method,
                       std::string_view path, std::string_view body, int64_t nowSeconds,
                       const std::string& nonce);

// The authentication headers as a gateway received them.
struct ReceivedAuth {
  std::string unit;
  std::string secret;
  std::string time;
  std::string nonce;
  std::string signature;
};

struct VerifierOptions {
  int64_t windowSeconds = 300;  // allowed clock difference either way
  int64_t nonceSeconds = 600;   // how long a nonce is remembered
  size_t maxNonces = 100'000;   // per unit
};

// Gateway side: checks format, time window and signature, then that the nonce is new. Throws
// WireError with a short reason (no secret in it). Thread-safe. The unit's secret itself is
// checked by the caller against its stored hash (SecretMatches).
class RequestVerifier {
 public:
  explicit RequestVerifier(std::string secureKey, VerifierOptions options = {});
  void Verify(std::string_view method, std::string_view path, const ReceivedAuth& auth,
              std::string_view body, int64_t nowSeconds);
  // Verify in two steps, so a gateway records a nonce only once the whole request (the unit's
  // secret too) is authentic: the checks without the nonce, then the nonce in the unit's share.
  void VerifySignature(std::string_view method, std::string_view path, const ReceivedAuth& auth,
                       std::string_view body, int64_t nowSeconds) const;
  void RecordNonce(const ReceivedAuth& auth, int64_t nowSeconds);

 private:
  std::string secureKey_;
  VerifierOptions options_;
  NonceCache nonces_;
};

// Salted hash of a unit secret as the gateway stores it: hex(SHA-256(salt + secret)).
std::string SaltedSecretHash(std::string_view salt, std::string_view secret);
bool SecretMatches(std::string_view salt, std::string_view storedHash, std::string_view secret);

}  // namespace tarko::wire
