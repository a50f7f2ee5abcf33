// WireValue: one typed value of a remote-function call or result. The kinds are those the agent
// tells apart: a string, an integer, a Boolean, a remote exception (its message) or null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarko::wire {

enum class ValueKind : uint8_t { Null = 0, String = 1, Integer = 2, Boolean = 3, Exception = 4 };

struct WireValue {
  ValueKind kind = ValueKind::Null;
  std::string text;      // String: raw 8-bit bytes; Exception: the message
  int64_t integer = 0;   // Integer
  bool boolean = false;  // Boolean

  static WireValue Null() { return {}; }
  static WireValue String(std::string s) { return {ValueKind::String, std::move(s), 0, false}; }
  static WireValue Integer(int64_t v) { return {ValueKind::Integer, {}, v, false}; }
  static WireValue Boolean(bool v) { return {ValueKind::Boolean, {}, 0, v}; }
  static WireValue Exception(std::string message) {
    return {ValueKind::Exception, std::move(message), 0, false};
  }

  bool operator==(const WireValue&) const = default;
};

std::string_view KindName(ValueKind kind);

}  // namespace tarko::wire
