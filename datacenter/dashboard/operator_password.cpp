/*
 * Hashes and checks operator passwords with libsodium, starting the library before each use. The
 * decoy goes through the same hashing as a real password, so checking it costs the same as
 * checking a newly made hash.
 */
#include "datacenter/dashboard/operator_password.h"

#include <sodium.h>

#include <stdexcept>

namespace tarko::datacenter {
namespace {

// sodium_init returns 1 when the library is already running, so repeated calls are fine and only a
// negative result is an error.
void StartSodium() {
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot start");
}

}  // namespace

std::string HashOperatorPassword(std::string_view password) {
  if (password.size() < kMinOperatorPasswordLength) {
    throw std::invalid_argument("The password must have at least " +
                                std::to_string(kMinOperatorPasswordLength) + " characters");
  }
  StartSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("Cannot hash the password (out of memory)");
  }
  return out;
}

bool OperatorPasswordMatches(const std::string& hash, std::string_view password) {
  StartSodium();
  // crypto_pwhash_STRBYTES includes the closing NUL, so a valid hash is always shorter than that.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& DecoyOperatorHash() {
  // Made once per process, on the first call, which therefore also pays for hashing. The 16 random
  // bytes become 32 hex digits plus a NUL, filling the 33 characters and passing the minimum
  // length.
  static const std::string decoy = [] {
    StartSodium();
    char random[33];
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    sodium_bin2hex(random, sizeof random, bytes, sizeof bytes);
    return HashOperatorPassword(random);
  }();
  return decoy;
}

}  // namespace tarko::datacenter
