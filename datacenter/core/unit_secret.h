// A unit's secret: 32 random bytes shown once as 64 hex digits. The datacenter keeps only a
// random salt and the salted hash. The unit's MySQL password is derived from the secret, so the
// gateway can open the unit's account only while serving a call that presented it.
#pragma once

#include <string>
#include <string_view>

namespace tarko::datacenter {

struct StoredSecret {
  std::string salt;  // 32 hex digits
  std::string hash;  // 64 hex digits
};

std::string NewUnitSecret();  // 64 lower-case hex digits
bool LooksLikeUnitSecret(std::string_view secret);
StoredSecret HashUnitSecret(std::string_view secret);  // with a new random salt
// Constant-time comparison of the secret's hash with the stored one.
bool VerifyUnitSecret(std::string_view secret, const StoredSecret& stored);
// The MySQL password of the unit's account: hex HMAC-SHA256(secret, fixed label).
std::string UnitAccountPassword(std::string_view secret);

}  // namespace tarko::datacenter
