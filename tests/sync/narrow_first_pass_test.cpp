// The one-pass narrowing of integer keys without servers: exact sums past 64 bits, the first
// grid, and the halving that derives each upper half from its cell minus the lower half.
#include <gtest/gtest.h>

#include "sync/narrow_first_pass.h"

namespace tarko::sync::narrow {
namespace {

TEST(NarrowFirstPass, SumsStayExactPastSixtyFourBitsAndPrintAsTheServerDoes) {
  RowSums whole;
  whole.rows = 3;
  // 2^70 + 1: past both a double's exact range and 64 bits.
  whole.sum = ParseWide("1180591620717411303425");
  EXPECT_EQ(whole.Text(), "1180591620717411303425");
  RowSums part;
  part.rows = 1;
  part.sum = ParseWide("1180591620717411303424");
  whole -= part;
  EXPECT_EQ(whole.rows, 2);
  EXPECT_EQ(whole.Text(), "1");
  EXPECT_FALSE(whole.Negative());
  whole -= part;
  EXPECT_TRUE(whole.Negative());
  whole += part;
  EXPECT_EQ(whole.Text(), "1");
  EXPECT_EQ(RowSums{}.Text(), "");  // no rows: no signature, as the servers' NULL
  for (const char* bad : {"", "-", "1.5", "12a", "123456789012345678901234567890123456789"})
    EXPECT_THROW(ParseWide(bad), std::runtime_error) << bad;
}

TEST(NarrowFirstPass, FirstGridCellsArePowersOfTwoAndBoundedInNumber) {
  const struct {
    int64_t lo, hi, perCell, maxCells;
    int shift;
  } cases[] = {
      {1, 1000000, 256, 4096, 8},     // 256 keys a cell: 3,907 cells
      {1, 100000000, 256, 4096, 15},  // 32,768 keys a cell: at most 4,096 cells
      {-50, -50, 256, 4096, 8},       // one key
      {7, 9, 1, 4096, 0},
  };
  for (const auto& c : cases) {
    const BinaryGrid g = FirstPassGrid(c.lo, c.hi, c.perCell, c.maxCells);
    EXPECT_EQ(g.origin, c.lo);
    EXPECT_EQ(g.shift, c.shift) << c.hi;
    EXPECT_LE((c.hi - c.lo) >> g.shift, c.maxCells - 1);
  }
}

TEST(NarrowFirstPass, HalvesDeriveTheUpperHalfAndKeepOnlyDifferingOnes) {
  // Cell 5 holds 4 rows on each side with signatures 100 and 107; cell 9 only locally.
  const std::vector<DifferingCell> parents = {{5, {4, 100}, {4, 107}}, {9, {3, 30}, {0, 0}}};
  // Lower halves: cell 10 equal on both sides, so the change is in cell 11; cell 18 is empty
  // on both sides, so all three local rows of cell 9 are in cell 19.
  const Cells localLower = {{10, {2, 60}}};
  const Cells remoteLower = {{10, {2, 60}}};
  const std::vector<DifferingCell> halves = DifferingHalves(parents, localLower, remoteLower);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(halves[0].cell, 11);
  EXPECT_EQ(halves[0].local, (CellSig{2, 40}));
  EXPECT_EQ(halves[0].remote, (CellSig{2, 47}));
  EXPECT_EQ(halves[1].cell, 19);
  EXPECT_EQ(halves[1].local, (CellSig{3, 30}));
  EXPECT_EQ(halves[1].remote, (CellSig{}));

  // Signatures wrap at 2^64 like the servers' mod: a lower half above its cell's value.
  const std::vector<DifferingCell> wrapped = {{0, {2, 5}, {2, 6}}};
  const std::vector<DifferingCell> w =
      DifferingHalves(wrapped, {{0, {1, ~uint64_t{0}}}}, {{0, {1, ~uint64_t{0}}}});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].local, (CellSig{1, 6}));
  EXPECT_EQ(w[0].remote, (CellSig{1, 7}));

  // A lower half with more rows than its cell means the rows changed between the reads.
  EXPECT_THROW(DifferingHalves(wrapped, {{0, {3, 1}}}, {}), std::runtime_error);
}

TEST(NarrowFirstPass, DifferingCellsIncludeCellsOfOneSideOnly) {
  const Cells local = {{1, {5, 9}}, {2, {5, 9}}, {4, {1, 1}}};
  const Cells remote = {{1, {5, 9}}, {2, {5, 8}}, {3, {2, 2}}};
  const std::vector<DifferingCell> d = DifferingCells(local, remote);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].cell, 2);
  EXPECT_EQ(d[1].cell, 3);
  EXPECT_EQ(d[1].local.rows, 0);
  EXPECT_EQ(d[2].cell, 4);
  EXPECT_EQ(d[2].remote.rows, 0);
}

TEST(NarrowFirstPass, CellsAreSentWholeWhenSmallOneKeyWideOrOneSided) {
  const struct {
    DifferingCell cell;
    int shift;
    bool whole;
  } cases[] = {
      {{0, {2, 1}, {2, 2}}, 4, true},   // within the limit of 2 rows
      {{0, {3, 1}, {3, 2}}, 4, false},  // halved again
      {{0, {3, 1}, {3, 2}}, 0, true},   // one key wide
      {{0, {30, 1}, {0, 0}}, 4, true},  // only local rows: all of them go
      {{0, {0, 0}, {30, 1}}, 4, true},  // only warehouse rows: all of them go
  };
  for (const auto& c : cases) EXPECT_EQ(SendWhole(c.cell, c.shift, 2), c.whole);
  // A piece is the cell's keys cut to the span.
  const Piece p = CellPiece({100, 4}, {3, {1, 1}, {2, 2}}, 100, 150);
  EXPECT_EQ(p.lo, 148);
  EXPECT_EQ(p.hi, 150);
  EXPECT_EQ(p.rows, 2);
}

}  // namespace
}  // namespace tarko::sync::narrow
