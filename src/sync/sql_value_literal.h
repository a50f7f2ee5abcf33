// Values read from data written into engine statements: numbers bare, everything else as a safe
// string literal (EngineStringLiteral), NULL as NULL.
#pragma once

#include <string>

#include "dataaccess/packet/data_packet.h"

namespace tarko::sync {

std::string SqlValueLiteral(const packet::Value& value);

// The whole-number value of a count or similar (0 for NULL); throws std::invalid_argument when the
// value is not a whole number.
int64_t ValueToInt64(const packet::Value& value);

}  // namespace tarko::sync
