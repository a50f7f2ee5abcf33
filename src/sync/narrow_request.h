// What a mode hands to narrowing, and the totals a table's narrowing leaves for its send log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sync/narrow_sql.h"

namespace tarko::sync {

struct NarrowRequest {
  std::string name;                  // the table as status lines name it
  narrow::LevelStatement statement;  // statement.table: the local table, quoted
  std::string warehouse;             // the same table as the datacenter names it, quoted
  std::vector<narrow::Parent> parents;
  int64_t maxRows = 0;  // a differing sub-range of at most this many rows is sent
};

struct NarrowTotals {
  int64_t levels = 0;     // levels run, all parents of a table together
  int64_t compared = 0;   // sub-ranges compared
  int64_t differing = 0;  // of them, differing
  int64_t sent = 0;       // sub-ranges handed to the transfer
  int64_t sentRows = 0;   // rows in them (the larger side)
};

// The table list's column of the narrowing limit (0 or NULL: off).
inline constexpr const char* kNarrowSettingColumn = "narrow_max_rows";

// How the by-date and by-hn modes send narrowed days or buckets. Eight texts: always set by name
// (designated initializers), never by position.
struct NarrowedKeySend {
  std::string table;             // a name, as the columns below (quoted where a statement uses it)
  std::string columns;           // signature column list
  std::string parentExpression;  // SQL: gives a row's day or bucket, as the parents' group texts
  std::string keyColumn;
  std::string keyType;
  std::string guid;
  std::string hcode;
  std::string warehouseRestriction;  // SQL: the warehouse rows the mode may delete; empty: all
};

// Integer for a key sent bare ("int", no "guid" in its name); Hashed otherwise.
narrow::ValueKind KeyedValueKind(const std::string& keyColumn, const std::string& keyType);

}  // namespace tarko::sync
