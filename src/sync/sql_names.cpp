#include "sync/sql_names.h"

namespace tarko::sync {

std::string QuoteName(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

std::string QuoteTable(std::string_view database, std::string_view table) {
  return database.empty() ? QuoteName(table) : QuoteName(database) + "." + QuoteName(table);
}

std::string QuoteTableText(std::string_view qualified) {
  const size_t dot = qualified.find('.');
  if (dot == std::string_view::npos) return QuoteName(qualified);
  return QuoteTable(qualified.substr(0, dot), qualified.substr(dot + 1));
}

std::string WarehouseDatabase(std::string_view hospcode) {
  return "dw_" + std::string(hospcode);
}

std::string WarehouseTable(std::string_view hospcode, std::string_view table) {
  return QuoteTable(WarehouseDatabase(hospcode), table);
}

}  // namespace tarko::sync
