// Release signatures: a detached Ed25519 signature over the whole release file, made at the
// datacenter with the release secret key (`tarko-datacenter admin publish-release`) and checked
// by the agent against the release public key of its settings before anything is installed.
// Keys and signatures travel as hexadecimal text: public key 64 digits, secret key 128, signature
// 128.
#pragma once

#include <stdexcept>
#include <string>

namespace tarko::update {

class ReleaseKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReleaseKeyPair {
  std::string publicKeyHex;
  std::string secretKeyHex;
};

enum class SignatureCheck {
  Valid,
  Malformed,      // the signature text is not 128 hexadecimal digits
  DoesNotVerify,  // the file was changed, or signed with another key
  Unreadable,     // the file cannot be read
};

ReleaseKeyPair NewReleaseKeyPair();

// Signature of the file's bytes; throws ReleaseKeyError for a bad key, std::runtime_error when
// the file cannot be read.
std::string SignReleaseFile(const std::string& path, const std::string& secretKeyHex);
std::string SignReleaseBytes(const std::string& bytes, const std::string& secretKeyHex);

// Throws ReleaseKeyError when `publicKeyHex` is not a public key.
SignatureCheck VerifyReleaseFile(const std::string& path, const std::string& signatureHex,
                                 const std::string& publicKeyHex);
// Throws ReleaseKeyError when the text is not 64 hexadecimal digits.
void RequireReleasePublicKey(const std::string& publicKeyHex);

// The release's secret key read from a key file (its first line); throws ReleaseKeyError.
std::string ReadReleaseSecretKeyFile(const std::string& path);

}  // namespace tarko::update
