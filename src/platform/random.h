// Random bytes from the operating system's cryptographic source, the one random source of the
// programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace tarko::platform {

// Fills the buffer; throws std::runtime_error when the source fails.
void FillRandomBytes(std::span<uint8_t> buffer);

// A uniform choice from 0 .. n-1 (n > 0), without the bias of a plain modulo.
inline uint32_t RandomBelow(uint32_t n) {
  const uint32_t limit =
      std::numeric_limits<uint32_t>::max() - std::numeric_limits<uint32_t>::max() % n;
  for (;;) {
    uint32_t v = 0;
    FillRandomBytes(std::span(reinterpret_cast<uint8_t*>(&v), sizeof v));
    if (v < limit) return v % n;
  }
}

}  // namespace tarko::platform
