/*
 * Maps each value kind to a lower-case name for display.
 */
#include "wire/wire_value.h"

namespace tarko::wire {

std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Null:
      return "null";
    case ValueKind::String:
      return "string";
    case ValueKind::Integer:
      return "integer";
    case ValueKind::Boolean:
      return "boolean";
    case ValueKind::Exception:
      return "exception";
  }
  // Reached only by a number outside the enumerators, such as a cast 9.
  return "unknown";
}

}  // namespace tarko::wire
