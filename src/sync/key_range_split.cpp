#include "sync/key_range_split.h"

#include <algorithm>

namespace tarko::sync {
namespace {

// A range of the list and the run of key positions [begin, end) it holds.
struct Run {
  KeyRange range;
  size_t begin;
  size_t end;
};

// Splits pass after pass; `text(i)` is key i as the range list writes it, `same(i, j)` tells
// equal keys, `next(i)` is the first bound after key i.
template <typename TextOf, typename Same, typename Next>
std::vector<KeyRange> Split(size_t count, int64_t maxRow, const SplitProgressFn& onSplit,
                            TextOf text, Same same, Next next) {
  if (count == 0) return {};
  maxRow = SplitRowLimit(maxRow);
  std::vector<Run> runs{{{text(0), text(count - 1)}, 0, count}};
  if (static_cast<int64_t>(count) > maxRow) {
    int64_t lowerRows = 0;
    do {
      std::vector<Run> split;
      split.reserve(runs.size() * 2);
      for (const Run& run : runs) {
        const size_t rows = run.end - run.begin;
        // An empty range has no median; it stays as it is (only duplicate keys make one).
        if (rows == 0) {
          split.push_back(run);
          continue;
        }
        const size_t median = run.begin + rows / 2;
        size_t lowerEnd = median + 1;  // every key equal to the median is in the lower half
        while (lowerEnd < run.end && same(lowerEnd, median)) ++lowerEnd;
        split.push_back({{run.range.lo, text(median)}, run.begin, lowerEnd});
        split.push_back({{next(median), run.range.hi}, lowerEnd, run.end});
        lowerRows = static_cast<int64_t>(lowerEnd - run.begin);
        if (onSplit) onSplit(split.size(), lowerRows);
      }
      runs = std::move(split);
    } while (lowerRows >= maxRow);
  }
  std::vector<KeyRange> ranges;
  ranges.reserve(runs.size());
  for (Run& run : runs) ranges.push_back(std::move(run.range));
  return ranges;
}

}  // namespace

int64_t SplitRowLimit(int64_t maxRow) {
  return std::max(maxRow, kMinSplitRowLimit);
}

std::string JoinRanges(const std::vector<KeyRange>& ranges) {
  std::string joined;
  for (const KeyRange& r : ranges) {
    if (!joined.empty()) joined += ',';
    joined += r.Text();
  }
  return joined;
}

void TextKeys::Add(std::string_view key) {
  buffer_.append(key);
  ends_.push_back(buffer_.size());
}

std::string_view TextKeys::at(size_t i) const {
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(buffer_).substr(begin, ends_[i] - begin);
}

void TextKeys::Reserve(size_t keys, size_t bytes) {
  ends_.reserve(keys);
  buffer_.reserve(bytes);
}

std::string NextTextBound(std::string_view m) {
  return std::string(m) + "0";
}

std::vector<KeyRange> SplitKeyRanges(const IntegerKeys& keys, int64_t maxRow,
                                     const SplitProgressFn& onSplit) {
  const std::vector<int64_t>& k = keys.keys;
  return Split(
      k.size(), maxRow, onSplit, [&](size_t i) { return std::to_string(k[i]); },
      [&](size_t i, size_t j) { return k[i] == k[j]; },
      // The median of a range below the largest key: m + 1 cannot overflow unless m is the
      // largest value, and then the upper half is empty anyway.
      [&](size_t i) {
        return k[i] == INT64_MAX ? std::to_string(k[i]) : std::to_string(k[i] + 1);
      });
}

std::vector<KeyRange> SplitKeyRanges(const TextKeys& keys, int64_t maxRow,
                                     const SplitProgressFn& onSplit) {
  return Split(
      keys.size(), maxRow, onSplit, [&](size_t i) { return std::string(keys.at(i)); },
      [&](size_t i, size_t j) { return keys.at(i) == keys.at(j); },
      [&](size_t i) { return NextTextBound(keys.at(i)); });
}

}  // namespace tarko::sync
