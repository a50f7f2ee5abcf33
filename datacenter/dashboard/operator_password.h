// Dashboard operators' passwords: stored only as a salted argon2id hash (libsodium's string form,
// which carries its own salt and cost), checked in constant time.
#pragma once

#include <string>
#include <string_view>

namespace tarko::datacenter {

// Shortest password `admin add-operator` accepts.
inline constexpr size_t kMinOperatorPasswordLength = 10;

// Throws std::invalid_argument for a password shorter than the minimum, std::runtime_error when
// hashing fails (out of memory).
std::string HashOperatorPassword(std::string_view password);
// False for a wrong password or a hash that is not one of ours.
bool OperatorPasswordMatches(const std::string& hash, std::string_view password);
// A hash no password matches, checked when the name is unknown so that a sign-in takes as long
// whether or not the operator exists.
const std::string& DecoyOperatorHash();

}  // namespace tarko::datacenter
