/*
 * Converts packed BCD cells to decimal text and back without floating point, so no digit is lost.
 * Reading unpacks the nibbles into one digit string and places the point by counting from its
 * right end; writing joins integer and fraction digits into such a string and packs it. Input that
 * breaks the layout raises PacketError, and DecimalTextToBcd makes its checks before it touches
 * the output.
 */
#include "dataaccess/packet/bcd_decimal.h"

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

std::string BcdToDecimalText(std::string_view cell) {
  if (cell.size() < 2) throw PacketError("BCD value shorter than 2 bytes");
  size_t precision = static_cast<uint8_t>(cell[0]);
  uint8_t signPlaces = static_cast<uint8_t>(cell[1]);
  size_t places = signPlaces & 0x3F;
  // The precision comes from the data, so it is held against the nibbles present before the loop
  // reads them.
  if (precision > (cell.size() - 2) * 2)
    throw PacketError("BCD precision " + std::to_string(precision) + " exceeds its " +
                      std::to_string(cell.size()) + "-byte field");
  std::string digits;
  for (size_t i = 0; i < precision; ++i) {
    uint8_t b = static_cast<uint8_t>(cell[2 + i / 2]);
    uint8_t nib = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    if (nib > 9) throw PacketError("BCD value holds a nibble that is not a digit");
    digits.push_back(static_cast<char>('0' + nib));
  }
  // Pads so that at least one integer digit is left: "5" with 2 places becomes "005" and ends as
  // "0.05".
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  std::string intPart = digits.substr(0, digits.size() - places);
  size_t firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  std::string text = (signPlaces & 0x80) ? "-" : "";
  text += intPart;
  if (places > 0) text += "." + digits.substr(digits.size() - places);
  return text;
}

void DecimalTextToBcd(std::string_view text, size_t size, std::string& out) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  size_t dot = t.find('.');
  std::string_view intPart = t.substr(0, dot);
  std::string_view fracPart =
      dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  auto allDigits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if ((intPart.empty() && fracPart.empty()) || !allDigits(intPart) || !allDigits(fracPart))
    throw PacketError("'" + std::string(text) + "' is not a decimal number");
  size_t nz = intPart.find_first_not_of('0');
  // Leading zeros would use up precision: "007.50" is stored as digits 750 with 2 places. A
  // missing integer part counts as one 0.
  intPart = nz == std::string_view::npos ? std::string_view("0") : intPart.substr(nz);
  std::string digits = std::string(intPart) + std::string(fracPart);
  // size < 2 is tested first because size - 2 would wrap. 63 is the most the low six bits can
  // count.
  if (size < 2 || digits.size() > (size - 2) * 2 || fracPart.size() > 63)
    throw PacketError("'" + std::string(text) + "' does not fit a " + std::to_string(size) +
                      "-byte BCD field");
  size_t start = out.size();
  // The zero fill is needed because the loop below ORs nibbles into these bytes; it also supplies
  // the padding.
  out.resize(start + size, '\0');
  out[start] = static_cast<char>(digits.size());
  out[start + 1] = static_cast<char>((negative ? 0x80 : 0) | fracPart.size());
  for (size_t i = 0; i < digits.size(); ++i) {
    auto nib = static_cast<uint8_t>(digits[i] - '0');
    auto& b = out[start + 2 + i / 2];
    b = static_cast<char>(static_cast<uint8_t>(b) | (i % 2 == 0 ? nib << 4 : nib));
  }
}

}  // namespace tarko::packet
