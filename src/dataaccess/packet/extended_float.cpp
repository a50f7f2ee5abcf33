// 80-bit extended floats (sign, 15-bit exponent biased 16383, 64-bit mantissa with an explicit
// integer bit), converted through double: the streams we read carry no more precision we use.
#include <cmath>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/component_stream.h"

namespace tarko::packet {

void PutExtended(std::string& out, double v) {
  uint64_t mantissa = 0;
  uint16_t exponent = 0;
  bool negative = std::signbit(v);
  double a = std::fabs(v);
  if (std::isnan(a)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(a)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (a != 0) {
    int e = 0;
    double frac = std::frexp(a, &e);  // a = frac * 2^e, frac in [0.5, 1)
    mantissa = static_cast<uint64_t>(std::ldexp(frac, 64));
    exponent = static_cast<uint16_t>(e - 1 + 16383);
  }
  PutUInt(out, mantissa, 8);
  PutU16(out, static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0)));
}

double GetExtended(std::string_view b) {
  uint64_t mantissa = GetUInt(b.substr(0, 8));
  uint16_t se = static_cast<uint16_t>(GetUInt(b.substr(8, 2)));
  int exponent = se & 0x7FFF;
  double sign = (se & 0x8000) ? -1.0 : 1.0;
  if (exponent == 0x7FFF) return (mantissa << 1) == 0 ? sign * HUGE_VAL : std::nan("");
  if (mantissa == 0) return sign * 0.0;
  return sign * std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

}  // namespace tarko::packet
