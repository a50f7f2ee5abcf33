// Random bytes from the operating system's cryptographic source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarko::platform {

// Fills the buffer; throws std::runtime_error when the source fails.
void FillRandomBytes(std::span<uint8_t> buffer);

}  // namespace tarko::platform
