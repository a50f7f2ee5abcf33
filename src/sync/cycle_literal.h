// Values read from data (the hospital code, above all) inside the cycle's statements. A plain
// value is written between double quotes, so the statement reads exactly as the engine's other
// texts; any other value becomes a hexadecimal literal that no quote or backslash can end.
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync {

inline std::string CycleLiteral(std::string_view value) {
  return dataaccess::EngineStringLiteral(value, '"');
}

}  // namespace tarko::sync
