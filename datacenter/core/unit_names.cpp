/*
 * Checks hospital codes and builds from them the database name, the account name and the quoted
 * forms that go into SQL text. The name builders do not check their input, so RequireValidUnitCode
 * has to come before them.
 */
#include "datacenter/core/unit_names.h"

namespace tarko::datacenter {

bool IsValidUnitCode(std::string_view code) {
  if (code.empty() || code.size() > 10) return false;
  for (char c : code) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

void RequireValidUnitCode(std::string_view code) {
  if (!IsValidUnitCode(code)) {
    throw InvalidUnitCode("Invalid hospital code \"" + std::string(code) +
                          "\": use 1 to 10 letters or digits");
  }
}

std::string UnitDatabaseName(std::string_view code) {
  return "dw_" + std::string(code);
}

std::string UnitAccountName(std::string_view code) {
  return std::string(kUnitAccountPrefix) + std::string(code);
}

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

std::string QuoteGrantDatabase(std::string_view name) {
  std::string escaped;
  for (char c : name) {
    // For dw_A1 the pattern becomes dw\_A1; a bare underscore would match any one character and
    // widen the grant. The backquotes are added after the escaping.
    if (c == '_' || c == '%' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return QuoteIdentifier(escaped);
}

// Both the apostrophe and the backslash are doubled, so neither can end the literal early.
std::string QuoteString(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\'':
        out += "''";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out + "'";
}

}  // namespace tarko::datacenter
