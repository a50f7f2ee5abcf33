// The walk of narrowing without servers: which cells differ, how a differing cell becomes the
// next level's sub-range, when a sub-range is sent, and how the sub-ranges are batched.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/narrow_levels.h"

namespace tarko::sync::narrow {
namespace {

Parent Range(std::string group, int64_t lo, int64_t hi) {
  Parent p;
  p.condition = "id between " + std::to_string(lo) + " and " + std::to_string(hi);
  p.group = std::move(group);
  p.lo = lo;
  p.hi = hi;
  p.intervalSelectsParent = true;
  return p;
}

Group Cell(std::string parent, int64_t cell, std::string sig, int64_t rows, int64_t lo,
           int64_t hi) {
  return {std::move(parent), cell, std::move(sig), rows, lo, hi};
}

TEST(NarrowLevels, TheWidestPieceIsCutIntoTheFanOut) {
  // Narrower pieces get fewer cells, never more: a level's answer stays near kFanOut rows per
  // piece however the widths differ.
  const Grid grid = PlanLevel({{0, 100, 1699, 0}, {1, 5000, 5159, 0}});
  EXPECT_EQ(grid.origin, 100);
  EXPECT_EQ(grid.width, 100);
  EXPECT_EQ(PlanLevel({{0, -7, -5, 0}}).width, 1);
  EXPECT_EQ(PlanLevel({{0, 3, 3, 0}}).width, 1);
}

TEST(NarrowLevels, CellsThatDifferOnEitherSideAreKeptAndNarrowedToTheirValues) {
  const std::vector<Parent> parents = {Range("0", 0, 1599), Range("1", 1600, 3199)};
  const Grid grid{0, 100};
  const std::vector<Group> local = {
      Cell("0", 0, "aa", 50, 2, 98),        // equal on both sides
      Cell("0", 1, "bb", 50, 100, 198),     // a changed row
      Cell("0", 3, "cc", 2, 300, 302),      // only here: rows the warehouse lacks
      Cell("1", 16, "dd", 40, 1600, 1690),  // same signature, another count
  };
  const std::vector<Group> remote = {
      Cell("0", 0, "aa", 50, 2, 98), Cell("0", 1, "bX", 50, 100, 196),
      Cell("1", 16, "dd", 41, 1600, 1699),
      Cell("1", 20, "ee", 1, 2050, 2050),  // only in the warehouse: a row deleted locally
  };
  const LevelResult r = CompareLevel(parents, grid, local, remote, 2, false);
  EXPECT_EQ(r.compared, 5u);
  EXPECT_EQ(r.differing, 4u);
  ASSERT_EQ(r.again.size(), 2u);
  EXPECT_EQ(r.again[0].parent, 0u);
  EXPECT_EQ(r.again[0].lo, 100);
  EXPECT_EQ(r.again[0].hi, 198);  // the larger side's last value
  EXPECT_EQ(r.again[0].rows, 50);
  EXPECT_EQ(r.again[1].parent, 1u);
  EXPECT_EQ(r.again[1].lo, 1600);
  EXPECT_EQ(r.again[1].hi, 1699);
  EXPECT_EQ(r.again[1].rows, 41);
  ASSERT_EQ(r.send.size(), 2u);  // small enough to send
  EXPECT_EQ(r.send[0].lo, 300);
  EXPECT_EQ(r.send[0].hi, 302);
  EXPECT_EQ(r.send[1].parent, 1u);
  EXPECT_EQ(r.send[1].lo, 2050);
  EXPECT_EQ(r.send[1].hi, 2050);
}

TEST(NarrowLevels, OneValueWideOrLastLevelPiecesAreSentWhateverTheirRows) {
  const std::vector<Parent> parents = {Range("7", 0, 99)};
  const std::vector<Group> local = {Cell("7", 0, "a", 9, 4, 4), Cell("7", 1, "a", 9, 5, 9)};
  const std::vector<Group> remote = {Cell("7", 0, "b", 9, 4, 4), Cell("7", 1, "b", 9, 5, 9)};
  const LevelResult cut = CompareLevel(parents, {0, 5}, local, remote, 2, false);
  EXPECT_EQ(cut.send.size(), 1u);  // the key of value 4 (duplicated hash values) is one piece
  EXPECT_EQ(cut.again.size(), 1u);
  const LevelResult last = CompareLevel(parents, {0, 5}, local, remote, 2, true);
  EXPECT_EQ(last.send.size(), 2u);
  EXPECT_TRUE(last.again.empty());
}

TEST(NarrowLevels, AnUnknownParentInAnAnswerIsAnError) {
  EXPECT_THROW(CompareLevel({Range("0", 0, 9)}, {0, 1}, {Cell("3", 0, "a", 1, 0, 0)}, {}, 2, false),
               std::runtime_error);
}

TEST(NarrowLevels, BatchesKeepTheirRowAndPieceLimits) {
  const std::vector<Piece> pieces = {{0, 1, 1, 2},   {0, 5, 5, 2},   {0, 9, 9, 2},
                                     {1, 20, 29, 9}, {1, 40, 40, 1}, {1, 50, 50, 1}};
  const auto batches = BatchPieces(pieces, 6, 2);
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[0].size(), 2u);  // the piece limit
  EXPECT_EQ(batches[1].size(), 1u);  // the next one would pass 6 rows
  EXPECT_EQ(batches[2].size(), 1u);  // larger than the limit: alone
  EXPECT_EQ(batches[3].size(), 2u);
  EXPECT_TRUE(BatchPieces({}, 6, 2).empty());
}

TEST(NarrowSql, SubRangesNameTheirParentUnlessTheIntervalSelectsIt) {
  const Key integer{"id", ValueKind::Integer};
  const Key hashed{"vn", ValueKind::Hashed};
  const std::vector<Parent> parents = {Range("0", -5, 10),
                                       WholeParent(ValueKind::Hashed, "d in ('2026-01-02')", "x")};
  EXPECT_EQ(PiecesCondition(integer, parents, {{0, -5, 3, 0}, {0, 8, 8, 0}}),
            "((`id` between (-5) and 3) or (`id` between 8 and 8))");
  // Neighbours are one interval; a parent with its own condition is never joined.
  const std::vector<Parent> ranges = {Range("0", 1, 10), Range("1", 11, 20), parents[1]};
  EXPECT_EQ(PiecesCondition(integer, ranges, {{0, 1, 10, 0}, {1, 11, 20, 0}, {1, 22, 25, 0}}),
            "((`id` between 1 and 20) or (`id` between 22 and 25))");
  EXPECT_EQ(PiecesCondition(integer, ranges, {{1, 11, 20, 0}, {2, 21, 30, 0}}),
            "((`id` between 11 and 20) or ((d in ('2026-01-02')) and `id` between 21 and 30))");
  EXPECT_EQ(
      PiecesCondition(integer, ranges, {{0, 1, 5, 0}, {1, 15, 20, 0}, {2, 21, 30, 0}},
                      IntervalForm::Tree),
      "((`id`<15 and `id` between 1 and 5 or `id` between 15 and 20) or ((d in ('2026-01-02')) "
      "and `id` between 21 and 30))");
  EXPECT_EQ(PieceCondition(hashed, parents[1], {1, 0, 99, 0}),
            "(d in ('2026-01-02')) and cast(conv(left(md5(`vn`),12),16,10) as signed) between 0 "
            "and 99");
}

TEST(NarrowSql, IntervalsAreTestedAsABalancedTree) {
  // Any order, overlapping and touching intervals: merged and sorted first.
  const std::vector<Interval> some = {{50, 59}, {1, 5}, {6, 9}, {20, 30}, {25, 40}};
  EXPECT_EQ(IntervalsCondition("k", some, IntervalForm::Tree),
            "(k<20 and k between 1 and 9 or (k<50 and k between 20 and 40 or k between 50 and "
            "59))");
  EXPECT_EQ(IntervalsCondition("k", some, IntervalForm::Listed),
            "((k between 1 and 9) or (k between 20 and 40) or (k between 50 and 59))");
  EXPECT_EQ(IntervalsCondition("k", {{7, 7}}, IntervalForm::Tree), "(k between 7 and 7)");
  const int64_t top = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(IntervalsCondition("k", {{top - 1, top}, {top, top}}, IntervalForm::Tree),
            "(k between " + std::to_string(top - 1) + " and " + std::to_string(top) + ")");
  EXPECT_THROW(IntervalsCondition("k", {}, IntervalForm::Tree), std::logic_error);
  // 1,000 intervals: every one is reached, and a row meets about ten bounds.
  std::vector<Interval> many;
  for (int64_t i = 0; i < 1000; ++i) many.push_back({i * 10, i * 10 + 3});
  const std::string tree = IntervalsCondition("k", many, IntervalForm::Tree);
  for (int64_t i = 0; i < 1000; ++i)
    EXPECT_NE(
        tree.find("k between " + std::to_string(i * 10) + " and " + std::to_string(i * 10 + 3)),
        std::string::npos);
  size_t depth = 0, deepest = 0;
  for (char c : tree) {
    if (c == '(') deepest = std::max(deepest, ++depth);
    if (c == ')') --depth;
  }
  EXPECT_LE(deepest, 11u);
}

}  // namespace
}  // namespace tarko::sync::narrow
