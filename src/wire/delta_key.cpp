#include "wire/delta_key.h"

#include <algorithm>

#include "wire/request_signing.h"

namespace tarko::wire {

std::string NewDeltaKey() {
  return RandomNonce();  // same size and source; a key is never used as a nonce
}

bool IsValidDeltaKey(std::string_view key) {
  return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace tarko::wire
