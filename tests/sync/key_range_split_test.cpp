// The one-scan range split against the pass-by-pass split it replaces: a count query, a median
// query and a lower-half count per range and pass, run here over a fake key list.
#include "sync/key_range_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tarko::sync {
namespace {

struct Line {
  size_t entries;
  int64_t lowerRows;
  bool operator==(const Line&) const = default;
};

// The passes as the table's queries run them. `less` orders keys as the server compares them;
// `next` gives the upper half's first bound after median m.
template <typename Key, typename Less, typename Next, typename Str>
std::vector<KeyRange> Passes(std::vector<Key> table, int64_t maxRow, Less less, Next next, Str str,
                             std::vector<Line>* lines) {
  maxRow = std::max<int64_t>(maxRow, 50);
  if (table.empty()) return {};
  auto between = [&](const Key& k, const Key& a, const Key& b) {
    return !less(k, a) && !less(b, k);
  };
  auto count = [&](const Key& a, const Key& b) {
    return static_cast<int64_t>(
        std::count_if(table.begin(), table.end(), [&](const Key& k) { return between(k, a, b); }));
  };
  const Key lo = *std::min_element(table.begin(), table.end(), less);
  const Key hi = *std::max_element(table.begin(), table.end(), less);
  std::vector<std::pair<Key, Key>> list{{lo, hi}};
  if (static_cast<int64_t>(table.size()) > maxRow) {
    int64_t s = 0;
    do {
      std::vector<std::pair<Key, Key>> split;
      for (const auto& [a, b] : list) {
        const int64_t c = count(a, b);
        if (c == 0) {
          split.push_back({a, b});
          continue;
        }
        std::vector<Key> inRange;
        for (const Key& k : table)
          if (between(k, a, b)) inRange.push_back(k);
        std::sort(inRange.begin(), inRange.end(), less);  // order by K limit c div 2,1
        const Key m = inRange[static_cast<size_t>(c / 2)];
        split.push_back({a, m});
        split.push_back({next(m), b});
        s = count(a, m);
        lines->push_back({split.size(), s});
      }
      list = split;
    } while (s >= maxRow);
  }
  std::vector<KeyRange> out;
  for (const auto& [a, b] : list) out.push_back({str(a), str(b)});
  return out;
}

std::vector<KeyRange> IntegerPasses(const std::vector<int64_t>& table, int64_t maxRow,
                                    std::vector<Line>* lines) {
  return Passes(
      table, maxRow, std::less<int64_t>(), [](int64_t m) { return m + 1; },
      [](int64_t k) { return std::to_string(k); }, lines);
}

std::vector<KeyRange> TextPasses(const std::vector<std::string>& table, int64_t maxRow,
                                 std::vector<Line>* lines) {
  return Passes(
      table, maxRow, std::less<std::string>(), [](const std::string& m) { return m + "0"; },
      [](const std::string& k) { return k; }, lines);
}

std::vector<KeyRange> OneScan(std::vector<int64_t> table, int64_t maxRow,
                              std::vector<Line>* lines) {
  std::sort(table.begin(), table.end());
  return SplitKeyRanges(IntegerKeys{table}, maxRow, [&](size_t e, int64_t s) {
    lines->push_back({e, s});
  });
}

std::vector<KeyRange> OneScan(std::vector<std::string> table, int64_t maxRow,
                              std::vector<Line>* lines) {
  std::sort(table.begin(), table.end());
  TextKeys keys;
  for (const std::string& k : table) keys.Add(k);
  return SplitKeyRanges(keys, maxRow, [&](size_t e, int64_t s) { lines->push_back({e, s}); });
}

std::vector<int64_t> Iota(int64_t from, int64_t n, int64_t step = 1) {
  std::vector<int64_t> v;
  for (int64_t i = 0; i < n; ++i) v.push_back(from + i * step);
  return v;
}

// A decimal 128-bit number as the ext column holds it: 38 or 39 digits, no leading zero.
std::string ExtText(std::mt19937_64& rng) {
  std::string s = std::to_string(1 + rng() % 9);
  const int digits = rng() % 2 ? 38 : 39;
  while (static_cast<int>(s.size()) < digits) s += static_cast<char>('0' + rng() % 10);
  return s;
}

TEST(KeyRangeSplit, IntegerSplitMatchesThePasses) {
  std::mt19937_64 rng(7);
  std::vector<int64_t> sparse;
  for (int i = 0; i < 3000; ++i) sparse.push_back(static_cast<int64_t>(rng() % 1000000) - 500);
  std::vector<int64_t> duplicates;
  for (int i = 0; i < 700; ++i) duplicates.push_back(static_cast<int64_t>(rng() % 60));
  const struct {
    const char* name;
    std::vector<int64_t> table;
    int64_t maxRow;
  } cases[] = {
      {"dense 1000 / 200", Iota(1, 1000), 200},       {"dense 1000 / 1500", Iota(1, 1000), 1500},
      {"exactly the limit", Iota(10, 200), 200},      {"one over the limit", Iota(10, 201), 200},
      {"sparse with negatives", sparse, 200},         {"heavy duplicates", duplicates, 50},
      {"limit 10 acts as 50", Iota(100, 400, 3), 10}, {"one row", {42}, 200},
  };
  for (const auto& c : cases) {
    std::vector<Line> passLines, scanLines;
    EXPECT_EQ(OneScan(c.table, c.maxRow, &scanLines), IntegerPasses(c.table, c.maxRow, &passLines))
        << c.name;
    EXPECT_EQ(scanLines, passLines) << c.name;
  }
}

TEST(KeyRangeSplit, ThousandRowsWithLimit200MakeThreePassesAndEightRanges) {
  std::vector<Line> lines;
  const std::vector<KeyRange> ranges = OneScan(Iota(1, 1000), 200, &lines);
  ASSERT_EQ(ranges.size(), 8u);
  EXPECT_EQ(ranges.front().lo, "1");
  EXPECT_EQ(ranges.back().hi, "1000");
  // The last line of each pass: lower halves of 501, 250 and 125 rows.
  EXPECT_EQ(lines[0], (Line{2, 501}));
  EXPECT_EQ(lines[2], (Line{4, 250}));
  EXPECT_EQ(lines[6], (Line{8, 125}));
  EXPECT_EQ(JoinRanges({{"1", "5"}, {"6", "9"}}), "1:5,6:9");
}

TEST(KeyRangeSplit, TextSplitMatchesThePasses) {
  std::mt19937_64 rng(11);
  std::vector<std::string> ext;
  for (int i = 0; i < 2500; ++i) ext.push_back(ExtText(rng));
  // Keys that have other keys as their prefix, where the old m + 1 bound left gaps.
  std::vector<std::string> prefixed;
  for (int i = 0; i < 600; ++i) {
    const std::string k = ExtText(rng).substr(0, 38);
    prefixed.push_back(k);
    prefixed.push_back(k + std::to_string(i % 10));
  }
  for (const auto& [table, maxRow] :
       {std::pair{ext, int64_t{200}}, {ext, int64_t{1500}}, {prefixed, int64_t{60}}}) {
    std::vector<Line> passLines, scanLines;
    EXPECT_EQ(OneScan(table, maxRow, &scanLines), TextPasses(table, maxRow, &passLines));
    EXPECT_EQ(scanLines, passLines);
  }
}

// Every key lies in exactly one range, including keys that have a range's upper bound as a
// prefix: with m + 1 as the next lower bound, "1230" sorts after "123" and before "124".
TEST(KeyRangeSplit, TextRangesCoverEveryKeyOnce) {
  std::mt19937_64 rng(3);
  std::vector<std::string> table;
  for (int i = 0; i < 400; ++i) {
    const std::string k = ExtText(rng).substr(0, 38);
    table.push_back(k);
    table.push_back(k + "5");
  }
  std::vector<Line> lines;
  const std::vector<KeyRange> ranges = OneScan(table, 50, &lines);
  ASSERT_GT(ranges.size(), 8u);
  for (const std::string& key : table) {
    const auto holding = std::count_if(ranges.begin(), ranges.end(), [&](const KeyRange& r) {
      return r.lo <= key && key <= r.hi;
    });
    EXPECT_EQ(holding, 1) << key;
  }
  for (size_t i = 1; i < ranges.size(); ++i)
    EXPECT_EQ(ranges[i].lo, ranges[i - 1].hi + "0");  // nothing fits between two ranges
}

// A row limit of 1 (or 2) would split one-row ranges forever; it is raised to 50.
TEST(KeyRangeSplit, TinyRowLimitsEnd) {
  std::vector<Line> a, b;
  EXPECT_EQ(OneScan(Iota(1, 500), 1, &a), OneScan(Iota(1, 500), 50, &b));
  EXPECT_EQ(SplitRowLimit(-3), 50);
  EXPECT_EQ(SplitRowLimit(1500), 1500);
  EXPECT_TRUE(OneScan(std::vector<int64_t>{}, 200, &a).empty());
}

}  // namespace
}  // namespace tarko::sync
