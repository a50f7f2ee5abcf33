// GUID generation: random (version 4, RFC 4122 variant) from the system's cryptographic source.
#pragma once

#include <array>
#include <cstdint>

namespace tarko::platform {

using GuidBytes = std::array<uint8_t, 16>;  // in the order the text form shows them

GuidBytes NewRandomGuid();

}  // namespace tarko::platform
