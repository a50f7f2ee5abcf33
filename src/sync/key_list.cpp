/*
 * Turns key values into bounded, comma-separated lists of SQL literals. The quoting is chosen from
 * the column, KeyLiteral applies it to each value, and KeyLists drives a KeyListBuilder, taking a
 * list whenever Add reports it full.
 */
#include "sync/key_list.h"

#include <algorithm>

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync {
namespace {

bool IsPlainInteger(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

KeyQuoting SendKeyQuoting(std::string_view keyColumn, std::string_view keyType) {
  if (keyColumn.find("guid") != std::string_view::npos) return KeyQuoting::Quoted;
  return DeleteKeyQuoting(keyType);
}

KeyQuoting DeleteKeyQuoting(std::string_view keyType) {
  return keyType == "int" ? KeyQuoting::Bare : KeyQuoting::Quoted;
}

std::string KeyLiteral(std::string_view value, KeyQuoting quoting) {
  // Under Bare, "-5" is written as it is, while "12a" or an empty value is quoted.
  if (quoting == KeyQuoting::Bare && IsPlainInteger(value)) return std::string(value);
  return dataaccess::EngineStringLiteral(value);
}

bool KeyListBuilder::Add(std::string_view value) {
  if (count_ > 0) text_ += ',';
  text_ += KeyLiteral(value, quoting_);
  ++count_;
  return count_ >= limit_;
}

std::string KeyListBuilder::Take() {
  std::string out = std::move(text_);
  // A moved-from string has no specified content, so it is cleared before reuse.
  text_.clear();
  count_ = 0;
  return out;
}

std::vector<KeyList> KeyLists(const std::vector<std::string>& values, KeyQuoting quoting,
                              size_t limit) {
  std::vector<KeyList> lists;
  // A limit of 0 is treated as 1, giving one key per list.
  KeyListBuilder builder(quoting, limit == 0 ? 1 : limit);
  const auto take = [&] {
    // Read before Take(), which resets the count.
    const size_t n = builder.Count();
    lists.push_back({builder.Take(), n});
  };
  for (const std::string& v : values)
    if (builder.Add(v)) take();
  // The remainder: 1200 values at a limit of 500 give lists of 500, 500 and 200.
  if (!builder.Empty()) take();
  return lists;
}

}  // namespace tarko::sync
