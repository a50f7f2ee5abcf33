// Packed BCD cells (Bcd and FmtBcd fields) <-> exact decimal text.
//
//   cell   = precision:u8 sign-places:u8 nibbles
//   nibbles= ceil(precision/2) bytes of decimal digits, high nibble first, left-aligned,
//            padded with 0 up to the field size
//   sign-places = 0x80 when negative | number of digits after the point (low 6 bits)
#pragma once

#include <string>
#include <string_view>

namespace tarko::packet {

// Decimal text of a BCD cell: optional '-', integer digits without leading zeros (at least one),
// and '.' + exactly `places` digits when places > 0.
std::string BcdToDecimalText(std::string_view cell);

// Appends the BCD cell of `text` (optional sign, digits, optional '.' and digits) in exactly
// `size` bytes, keeping the text's own digits after the point. Throws PacketError when the text
// is not a decimal number or has more digits than the field holds.
void DecimalTextToBcd(std::string_view text, size_t size, std::string& out);

}  // namespace tarko::packet
