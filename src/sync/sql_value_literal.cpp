/*
 * Turns packet values into SQL text and whole numbers, handling NULL and the integer kinds
 * directly and the rest through their text.
 */
#include "sync/sql_value_literal.h"

#include <charconv>
#include <stdexcept>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::sync {

std::string SqlValueLiteral(const packet::Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (std::holds_alternative<int64_t>(value) || std::holds_alternative<uint64_t>(value))
    return packet::ValueToText(value);
  return dataaccess::EngineStringLiteral(packet::ValueToText(value));
}

int64_t ValueToInt64(const packet::Value& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  if (const auto* u = std::get_if<uint64_t>(&value)) return static_cast<int64_t>(*u);
  if (std::holds_alternative<std::monostate>(value)) return 0;
  const std::string text = packet::ValueToText(value);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character it cannot use, so the end is checked too: "12.5"
  // yields 12 without an error but is refused here, as are an empty text and one out of range.
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("Not a whole number: " + text);
  return n;
}

}  // namespace tarko::sync
