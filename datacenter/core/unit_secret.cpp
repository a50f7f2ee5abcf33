/*
 * Creates, hashes and checks unit secrets, and derives the MySQL password of the unit's account
 * from them.
 */
#include "datacenter/core/unit_secret.h"

#include "wire/request_signing.h"

namespace tarko::datacenter {

std::string NewUnitSecret() {
  return wire::RandomNonce() + wire::RandomNonce();
}

bool LooksLikeUnitSecret(std::string_view secret) {
  if (secret.size() != 64) return false;
  for (char c : secret) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

StoredSecret HashUnitSecret(std::string_view secret) {
  std::string salt = wire::RandomNonce();
  std::string hash = wire::SaltedSecretHash(salt, secret);
  return {std::move(salt), std::move(hash)};
}

bool VerifyUnitSecret(std::string_view secret, const StoredSecret& stored) {
  // The shape test comes first, so text of the wrong length or alphabet is refused without
  // hashing.
  return LooksLikeUnitSecret(secret) && wire::SecretMatches(stored.salt, stored.hash, secret);
}

// The label is part of every derived password: changing it would no longer match accounts already
// created.
std::string UnitAccountPassword(std::string_view secret) {
  return wire::HmacSha256Hex(secret, "tarko-unit-mysql-account");
}

}  // namespace tarko::datacenter
