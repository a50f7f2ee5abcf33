// The hospital tables of the convergence harness, one per way the agent compares a table, and
// the random changes made to them between two cycles: inserts (keys beyond both ends of the key
// span among them), updates (NULLs, TIS-620 text, quotes and backslashes, NULL days, a value
// moved into a neighbouring NULL column), deletes (the span's first and last rows among them),
// and damaged GUIDs (empty, NULL, duplicated). Everything is drawn from one seeded generator, so
// a failing round is repeated exactly by the same seed.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "sync/convergence_dump.h"

namespace tarko::sync::testing {

enum class KeyKind { kInteger, kVn, kComposite };
// kThai: TIS-620 texts (any column that holds Thai: TIS-620 or UTF-8); kAscii: texts of any
// character set (quotes and backslashes among them).
enum class ColumnKind { kThai, kAscii, kDate, kInteger, kDecimal, kCode, kHn };

struct HarnessColumn {
  std::string name;
  ColumnKind kind;
  std::string type;  // SQL type (with a character set where it is not the table's)
};

struct HarnessTable {
  std::string name;
  int mode = 0;
  std::string param2;
  std::string param3;
  KeyKind key = KeyKind::kInteger;
  std::vector<HarnessColumn> columns;  // besides the key column(s) and the GUID column
  std::string guidColumn = "wdx_guid";
  int initialRows = 0;
  // The by-hn buckets never visit a bucket that has no hospital rows left, so that table is
  // never emptied and its hn stays positive.
  bool mayEmpty = true;
  // SQL type of an integer key; a BIGINT key sends the table to the GUID-ext ranges.
  std::string integerKeyType = "INT";

  std::string CreateStatement() const;
  // The key columns, joined with ",".
  std::string KeyColumns() const;
};

// Nine tables: mode 1 (whole table by GUID), mode 2 with an integer key, with a vn key, with a
// composite key and with a BIGINT key (both GUID-ext ranges), mode 3 (by day), mode 4 (hn
// buckets), and two as the field has them: a composite-key table whose GUID column has another
// name, and an integer-key table with latin1, TIS-620 and UTF-8 columns, two of them named by
// reserved words.
std::vector<HarnessTable> HarnessTables(const std::string& prefix);

struct RoundCounts {
  int inserts = 0;
  int updates = 0;
  int deletes = 0;
  int guidDamage = 0;
  bool emptied = false;
};

// Makes the random changes of one round on the hospital side.
class RandomChanges {
 public:
  explicit RandomChanges(unsigned seed) : rng_(seed) {}

  void Fill(DumpSession& local, const HarnessTable& table);
  RoundCounts Round(DumpSession& local, const HarnessTable& table, int round);

 private:
  struct Key {
    std::string where;   // "col = value [and ...]"
    std::string values;  // the key cells of an INSERT
  };
  std::vector<Key> Keys(DumpSession& local, const HarnessTable& t);
  std::string NewKeyValues(DumpSession& local, const HarnessTable& t);
  std::string Value(DumpSession& local, const HarnessColumn& c, bool mayBeNull);
  std::string Guid(DumpSession& local, const HarnessTable& t);
  void Insert(DumpSession& local, const HarnessTable& t);
  void Update(DumpSession& local, const HarnessTable& t, const Key& key);
  void DamageGuid(DumpSession& local, const HarnessTable& t, const Key& key);
  void MoveNull(DumpSession& local, const HarnessTable& t);
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::mt19937 rng_;
};

}  // namespace tarko::sync::testing
