// Key lists for "in (...)" conditions: values read from the data, each written as a literal, in
// lists of a bounded length. A list is only ever handed out with at least one key, so no
// statement is built with an empty "in ()".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarko::sync {

// How a key column's values are written.
enum class KeyQuoting {
  Bare,    // numbers as they are (a value that is not a plain integer is still quoted)
  Quoted,  // text literals
};

// Bare for an "int" key unless the column's name contains "guid"; quoted otherwise.
KeyQuoting SendKeyQuoting(std::string_view keyColumn, std::string_view keyType);
// Lists of keys to delete follow the type alone.
KeyQuoting DeleteKeyQuoting(std::string_view keyType);

std::string KeyLiteral(std::string_view value, KeyQuoting quoting);

// Collects literals and hands them out in lists of at most `limit` keys.
class KeyListBuilder {
 public:
  explicit KeyListBuilder(KeyQuoting quoting, size_t limit = 500)
      : quoting_(quoting), limit_(limit) {}

  // Adds a key; returns true when the list now holds `limit` keys (take it with Take()).
  bool Add(std::string_view value);
  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }
  // The inside of "in (...)"; the builder starts a new list.
  std::string Take();

 private:
  KeyQuoting quoting_;
  size_t limit_;
  size_t count_ = 0;
  std::string text_;
};

struct KeyList {
  std::string text;  // the inside of "in (...)"
  size_t count = 0;  // keys in it, at least 1
};

// All values split into lists of at most `limit` keys; no list is empty.
std::vector<KeyList> KeyLists(const std::vector<std::string>& values, KeyQuoting quoting,
                              size_t limit = 500);

}  // namespace tarko::sync
