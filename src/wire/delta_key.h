// Delta keys: the idempotency key an agent gives one delta and keeps across the retries of its
// call, so a gateway that already committed the delta answers a retry with the recorded answer
// instead of applying it again. The request nonce stays fresh per try; the key travels inside
// the signed body.
#pragma once

#include <string>
#include <string_view>

namespace tarko::wire {

// The name of the key's parameter in remote-function calls (UpdateCDSDB, UpdateCDS).
inline constexpr std::string_view kDeltaKeyParam = "deltakey";

// 32 lower-case hexadecimal digits (128 bits) from the system's random source.
std::string NewDeltaKey();
// True for exactly the form NewDeltaKey gives.
bool IsValidDeltaKey(std::string_view key);

}  // namespace tarko::wire
