/*
 * Builds descriptions of the test tables with their CREATE statements, then fills and alters those
 * tables through SQL sent over a DumpSession. Fill and Round both add rows through Insert, which
 * takes a free key from NewKeyValues, cells from Value and a GUID from Guid. These helpers return
 * SQL text, quoted where needed, that callers join straight into statements. Round reads the keys
 * once, and its later updates, GUID damage and deletes draw from that list. Pick and Chance share
 * one generator, so adding, dropping or reordering a draw changes what a seed produces from there
 * on.
 */
#include "sync/convergence_tables.h"

#include <cstdio>

namespace tarko::sync::testing {
namespace {

// A vn key is this base plus a small n of at least 1, so n = 7 gives 690100000007. All such keys
// have 12 digits, so their text order is also their numeric order.
constexpr long long kVnBase = 690100000000LL;

// TIS-620 texts, and ASCII ones that need escaping.
const std::vector<std::string> kTexts = {
    "\xca\xc1\xaa\xd2\xc2",                       // a Thai given name
    "\xca\xc1\xcb\xad\xd4\xa7",                   // another
    "\xe3\xa8\xb4\xd5 \xc3\xd1\xa1\xe4\xb7\xc2",  // two words
    "\xe2\xc3\xa7\xbe\xd2\xba\xe0\xa4",           // starts with the "hospital" prefix
    "O'Neil",
    "back\\slash",
    "",
    "plain",
};

std::string KeyDefinition(KeyKind key, const std::string& integerType) {
  switch (key) {
    case KeyKind::kInteger:
      return "id " + integerType + " NOT NULL PRIMARY KEY";
    case KeyKind::kVn:
      return "vn VARCHAR(13) NOT NULL PRIMARY KEY";
    case KeyKind::kComposite:
      // Two columns cannot each be marked PRIMARY KEY, so CreateStatement appends the joint key
      // after the other columns.
      return "hn INT NOT NULL, item INT NOT NULL";
  }
  return {};
}

}  // namespace

std::string HarnessTable::KeyColumns() const {
  switch (key) {
    case KeyKind::kInteger:
      return "id";
    case KeyKind::kVn:
      return "vn";
    case KeyKind::kComposite:
      // Keys reads row[0] as hn and row[1] as item, and NewKeyValues returns its pair in this
      // order, so the three must change together.
      return "hn,item";
  }
  return {};
}

std::string HarnessTable::CreateStatement() const {
  std::string sql = "CREATE TABLE " + name + " (" + KeyDefinition(key, integerKeyType);
  for (const auto& c : columns) sql += ", " + c.name + " " + c.type + " NULL";
  sql += ", wdx_guid VARCHAR(38) NULL";
  if (key == KeyKind::kComposite) sql += ", PRIMARY KEY (hn, item)";
  return sql + ") DEFAULT CHARSET=tis620";
}

std::vector<HarnessTable> HarnessTables(const std::string& prefix) {
  const HarnessColumn name1{"name1", ColumnKind::kThai, "VARCHAR(60)"};
  const HarnessColumn name2{"name2", ColumnKind::kThai, "VARCHAR(60)"};
  const HarnessColumn day{"vstdate", ColumnKind::kDate, "DATE"};
  const HarnessColumn amount{"amount", ColumnKind::kDecimal, "DECIMAL(10,2)"};
  const HarnessColumn house{"house", ColumnKind::kInteger, "INT"};
  const HarnessColumn hn{"hn", ColumnKind::kInteger, "INT"};
  const HarnessColumn code{"code", ColumnKind::kCode, "VARCHAR(8)"};
  const HarnessColumn birth{"birth", ColumnKind::kDate, "DATE"};
  auto table = [&](const std::string& name, int mode, KeyKind key,
                   std::vector<HarnessColumn> columns, int rows) {
    HarnessTable t;
    t.name = prefix + name;
    t.mode = mode;
    t.key = key;
    t.columns = std::move(columns);
    t.initialRows = rows;
    return t;
  };
  std::vector<HarnessTable> t;
  t.push_back(table("person", 1, KeyKind::kInteger, {name1, name2, birth, house}, 150));
  t.push_back(table("visit", 2, KeyKind::kInteger, {hn, day, name1, name2, amount}, 600));
  t.push_back(table("ovst", 2, KeyKind::kVn, {hn, day, name1, name2, code}, 400));
  t.push_back(table("card", 2, KeyKind::kComposite, {code, name1, name2, birth}, 300));
  t.push_back(table("bigvisit", 2, KeyKind::kInteger, {hn, day, name1, name2, amount}, 300));
  // back() is the table pushed just above, so these settings must stay ahead of the next
  // push_back.
  t.back().integerKeyType = "BIGINT";
  t.push_back(table("ipt", 3, KeyKind::kInteger,
                    {{"regdate", ColumnKind::kDate, "DATE"}, name1, name2, code}, 700));
  // For mode 3 param2 names the day column and param3 the hospital code column; mode 4 below has
  // the code column in param2 and a number in param3.
  t.back().param2 = "regdate";
  t.back().param3 = "hospcode";
  t.push_back(table("patient", 4, KeyKind::kInteger,
                    {{"hn", ColumnKind::kHn, "INT"}, name1, name2, amount}, 600));
  t.back().param2 = "hospcode";
  t.back().param3 = "5";
  t.back().mayEmpty = false;
  return t;
}

std::string RandomChanges::Value(DumpSession& local, const HarnessColumn& c, bool mayBeNull) {
  // kHn is excluded so that the hn of the by-hn table is never NULL; its own case below starts at
  // 1 for the same table.
  if (mayBeNull && c.kind != ColumnKind::kHn && Chance(12)) return "NULL";
  switch (c.kind) {
    case ColumnKind::kThai:
      return local.Quote(kTexts[Pick(static_cast<int>(kTexts.size()))]);
    case ColumnKind::kDate:
      return "DATE_ADD('2026-03-01', INTERVAL " + std::to_string(Pick(40)) + " DAY)";
    case ColumnKind::kInteger:
      return std::to_string(Pick(100000));
    case ColumnKind::kDecimal:
      // The fraction is drawn from 10 to 99, so it has two digits without padding; the largest
      // value, 99999.99, fits DECIMAL(10,2).
      return std::to_string(Pick(100000)) + "." + std::to_string(10 + Pick(90));
    case ColumnKind::kCode:
      return "'C" + std::to_string(100 + Pick(900)) + "'";
    case ColumnKind::kHn:
      return std::to_string(1 + Pick(5000));
  }
  return "NULL";
}

std::string RandomChanges::Guid(DumpSession& local, const HarnessTable& t) {
  // One draw picks the kind: 0-7 gives an empty GUID, 8-15 NULL, 16-23 a copy from the table, and
  // the other 76 of 100 a fresh one.
  const int draw = Pick(100);
  if (draw < 8) return "''";
  if (draw < 16) return "NULL";
  if (draw < 24) {
    const std::string other = local.Value("SELECT wdx_guid FROM " + t.name + " ORDER BY RAND(" +
                                          std::to_string(Pick(100000)) + ") LIMIT 1");
    // \N is how the session reports NULL. Quoting it would store those two characters as text, so
    // a NULL pick falls through to a fresh GUID.
    if (other != "\\N") return local.Quote(other);
  }
  // Braces, 32 hex digits and four hyphens make 38 characters, plus the terminating zero. %04X
  // sets only a minimum width, so the four-digit groups are masked to 16 bits to keep that length.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%04X%08X}", static_cast<unsigned>(rng_()),
                static_cast<unsigned>(rng_() & 0xffff), static_cast<unsigned>(rng_() & 0xffff),
                static_cast<unsigned>(rng_() & 0xffff), static_cast<unsigned>(rng_() & 0xffff),
                static_cast<unsigned>(rng_()));
  return local.Quote(text);
}

std::vector<RandomChanges::Key> RandomChanges::Keys(DumpSession& local, const HarnessTable& t) {
  std::vector<Key> keys;
  // Sorted by key, so the first and last entries are the ends of the key span, which Round's
  // deletes rely on.
  for (const auto& row :
       local.Rows("SELECT " + t.KeyColumns() + " FROM " + t.name + " ORDER BY " + t.KeyColumns())) {
    switch (t.key) {
      case KeyKind::kInteger:
        keys.push_back({"id = " + row[0], row[0]});
        break;
      case KeyKind::kVn:
        keys.push_back({"vn = '" + row[0] + "'", "'" + row[0] + "'"});
        break;
      case KeyKind::kComposite:
        keys.push_back({"hn = " + row[0] + " AND item = " + row[1], row[0] + "," + row[1]});
        break;
    }
  }
  return keys;
}

// A key not yet in the table; about half of them beyond either end of the key span.
std::string RandomChanges::NewKeyValues(DumpSession& local, const HarnessTable& t) {
  if (t.key == KeyKind::kComposite) {
    // Retries until a pair is free among 400 x 6 = 2400, so the table must stay well below that
    // size.
    for (;;) {
      const std::string hn = std::to_string(1 + Pick(400));
      const std::string item = std::to_string(1 + Pick(6));
      if (local.Value("SELECT COUNT(*) FROM " + t.name + " WHERE hn = " + hn +
                      " AND item = " + item) == "0")
        return hn + "," + item;
    }
  }
  // Takes the base off vn keys, so the same small-number arithmetic serves both key kinds.
  const std::string column = t.key == KeyKind::kVn
                                 ? "CAST(vn AS UNSIGNED) - " + std::to_string(kVnBase)
                                 : std::string("id");
  const auto bounds = local.Rows("SELECT MIN(" + column + "), MAX(" + column + ") FROM " + t.name);
  // MIN and MAX over no rows are NULL. Both bounds then become 1, and the first key falls between
  // 1 and 51.
  const bool empty = bounds[0][0] == "\\N";
  const long long lo = empty ? 1 : std::stoll(bounds[0][0]);
  const long long hi = empty ? 1 : std::stoll(bounds[0][1]);
  for (;;) {
    long long n = 0;
    const int draw = Pick(100);
    // With keys from 4 to 150, this gives 151-153, the next branch 3, and the last one 1-200. When
    // the lowest key is 1, draws 30-49 go to the last branch, so n never drops below 1. Only that
    // branch can hit a taken key and loop again.
    if (draw < 30) {
      n = hi + 1 + Pick(3);
    } else if (draw < 50 && lo > 1) {
      n = lo - 1;
    } else {
      n = 1 + Pick(static_cast<int>(hi + 50));
    }
    const std::string value =
        t.key == KeyKind::kVn ? "'" + std::to_string(kVnBase + n) + "'" : std::to_string(n);
    const std::string where = t.key == KeyKind::kVn ? "vn = " + value : "id = " + std::to_string(n);
    if (local.Value("SELECT COUNT(*) FROM " + t.name + " WHERE " + where) == "0") return value;
  }
}

void RandomChanges::Insert(DumpSession& local, const HarnessTable& t) {
  std::string names = t.KeyColumns();
  std::string values = NewKeyValues(local, t);
  for (const auto& c : t.columns) {
    names += "," + c.name;
    values += "," + Value(local, c, true);
  }
  local.Exec("INSERT INTO " + t.name + " (" + names + ",wdx_guid) VALUES (" + values + "," +
             Guid(local, t) + ")");
}

void RandomChanges::Update(DumpSession& local, const HarnessTable& t, const Key& key) {
  std::string set;
  const int changed = 1 + Pick(2);
  for (int i = 0; i < changed; ++i) {
    // The same column may be drawn twice; MySQL accepts that and the later assignment stands.
    const auto& c = t.columns[Pick(static_cast<int>(t.columns.size()))];
    set += (set.empty() ? "" : ",") + c.name + " = " + Value(local, c, true);
  }
  // Now and then the key itself changes: the row leaves one place of the span for another.
  if (t.key == KeyKind::kInteger && Chance(5)) set += ", id = " + NewKeyValues(local, t);
  local.Exec("UPDATE " + t.name + " SET " + set + " WHERE " + key.where);
}

void RandomChanges::DamageGuid(DumpSession& local, const HarnessTable& t, const Key& key) {
  std::string value;
  const int kind = Pick(4);
  switch (kind) {
    case 0:
      value = "''";
      break;
    case 1:
      value = "NULL";
      break;
    case 2:  // a copy of another row's GUID
      // MySQL refuses a subquery that reads the table being updated. The inner SELECT with its
      // LIMIT is materialised first, which avoids that. The row may draw its own GUID and stay as
      // it was.
      value = "(SELECT g FROM (SELECT wdx_guid AS g FROM " + t.name +
              " WHERE wdx_guid IS NOT NULL ORDER BY RAND(" + std::to_string(Pick(100000)) +
              ") LIMIT 1) AS other)";
      break;
    default:  // a bare GUID without braces, in lower case
      value = "LOWER(UUID())";
      break;
  }
  local.Exec("UPDATE " + t.name + " SET wdx_guid = " + value + " WHERE " + key.where);
}

// A value moves into the neighbouring column whose value is NULL, the old place becomes NULL.
void RandomChanges::MoveNull(DumpSession& local, const HarnessTable& t) {
  const bool forward = Chance(50);
  const std::string from = forward ? "name1" : "name2";
  const std::string to = forward ? "name2" : "name1";
  // Assignments run left to right, so the target must be set before the source is cleared, or the
  // value would be lost. Each harness table needs both name1 and name2; with no matching row
  // nothing changes.
  local.Exec("UPDATE " + t.name + " SET " + to + " = " + from + ", " + from + " = NULL WHERE " +
             from + " IS NOT NULL AND " + to + " IS NULL ORDER BY RAND(" +
             std::to_string(Pick(1000)) + ") LIMIT 1");
}

void RandomChanges::Fill(DumpSession& local, const HarnessTable& table) {
  // Rows go in one at a time because each new key, and some GUIDs, depend on the rows already
  // there.
  for (int i = 0; i < table.initialRows; ++i) Insert(local, table);
}

RoundCounts RandomChanges::Round(DumpSession& local, const HarnessTable& t, int round) {
  RoundCounts counts;
  // One round empties every table that may be emptied; the next one refills it.
  if (round == 9 && t.mayEmpty) {
    local.Exec("DELETE FROM " + t.name);
    counts.emptied = true;
    return counts;
  }
  // Read before the inserts, so rows added in this round are not updated by key, damaged or
  // deleted in it. If an update changes an id, its entry here keeps the old one, and a later
  // statement using it may match no row.
  std::vector<Key> keys = Keys(local, t);
  counts.inserts = keys.empty() ? 30 : Pick(5);
  for (int i = 0; i < counts.inserts; ++i) Insert(local, t);
  // A table that was empty gets its 30 rows and nothing else this round.
  if (keys.empty()) return counts;
  counts.updates = Pick(7);
  for (int i = 0; i < counts.updates; ++i)
    Update(local, t, keys[Pick(static_cast<int>(keys.size()))]);
  if (Chance(50)) MoveNull(local, t);
  if (Chance(40)) {
    counts.guidDamage = 1;
    DamageGuid(local, t, keys[Pick(static_cast<int>(keys.size()))]);
  }
  counts.deletes = Pick(4);
  // Stops at one remaining key, so deletes never empty the table, and counts.deletes can then
  // exceed the statements sent.
  for (int i = 0; i < counts.deletes && keys.size() > 1; ++i) {
    // Now and then the first or the last row of the key span goes.
    const size_t at = Chance(25) ? (Chance(50) ? 0 : keys.size() - 1)
                                 : static_cast<size_t>(Pick(static_cast<int>(keys.size())));
    local.Exec("DELETE FROM " + t.name + " WHERE " + keys[at].where);
    // Dropping the entry prevents a second delete of the same key and makes its neighbour the new
    // end of the span.
    keys.erase(keys.begin() + static_cast<long>(at));
  }
  return counts;
}

}  // namespace tarko::sync::testing
