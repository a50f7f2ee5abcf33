// The median split of a table's key span into ranges, computed from one ordered scan of the key.
//
// The split modes narrow a difference by splitting the key span at the median key, pass after
// pass, until the lower half of the last range split holds fewer than the row limit. Each split
// only needs how many keys a range holds and which key sits in its middle, so the whole list of
// ranges follows from the keys in order: here a range is a run of positions in that order, and a
// pass splits every run at its median position. The result is the list the passes would build
// with count and median queries while the table does not change.
//
// Ranges are contiguous: the upper half of a split starts at the first bound after the median,
// so no key can fall between two ranges (for text keys that bound is the median followed by
// "0", the smallest digit text after it; m + 1 would leave out the keys that have m as a prefix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarko::sync {

// Row limits below this would split ranges of one row forever.
inline constexpr int64_t kMinSplitRowLimit = 50;
int64_t SplitRowLimit(int64_t maxRow);

// One range lo:hi, inclusive at both ends, as the range list writes it.
struct KeyRange {
  std::string lo;
  std::string hi;
  // When set, selects the range's rows in place of lo..hi: the differing sub-ranges that
  // narrowing found in it (narrow_split.cpp).
  std::string condition{};
  std::string Text() const { return lo + ":" + hi; }
  bool operator==(const KeyRange&) const = default;
};

// The ranges of a list joined by ",".
std::string JoinRanges(const std::vector<KeyRange>& ranges);

// Integer keys in ascending order (duplicates allowed).
struct IntegerKeys {
  std::vector<int64_t> keys;
};

// Text keys in the server's ascending order, packed in one buffer (a million 39-digit keys take
// about 47 MB instead of twice that as separate strings).
class TextKeys {
 public:
  void Add(std::string_view key);
  size_t size() const { return ends_.size(); }
  std::string_view at(size_t i) const;
  void Reserve(size_t keys, size_t bytes);

 private:
  std::string buffer_;
  std::vector<size_t> ends_;
};

// The lower bound of the upper half after median text key m: the smallest digit text after m.
std::string NextTextBound(std::string_view m);

// Reported after every split: the entries of the new list so far and the rows of the lower half.
using SplitProgressFn = std::function<void(size_t entries, int64_t lowerHalfRows)>;

// The final range list for `keys` and row limit `maxRow` (raised by SplitRowLimit). With at most
// `maxRow` keys the list is the single range first:last; with no keys it is empty.
std::vector<KeyRange> SplitKeyRanges(const IntegerKeys& keys, int64_t maxRow,
                                     const SplitProgressFn& onSplit = {});
std::vector<KeyRange> SplitKeyRanges(const TextKeys& keys, int64_t maxRow,
                                     const SplitProgressFn& onSplit = {});

}  // namespace tarko::sync
