/*
 * Byte-wise helpers that return a new string and leave their input unchanged.
 */
#include "common/text_helpers.h"

#include <algorithm>

namespace tarko {

std::string ExtractColonField(const std::string& text, int n) {
  const std::string blank = " ";
  // The length test makes "a:b" give "b" for field 2 but a blank for field 3.
  if (text.empty() || n < 1 || n > 10 || static_cast<size_t>(n) >= text.size()) return blank;
  if (std::count(text.begin(), text.end(), ':') < n - 1) return blank;
  std::string rest = text.front() == ':' ? text.substr(1) : text;
  for (int field = 1; field < 10; ++field) {
    size_t colon = rest.find(':');
    if (field == n) return rest.substr(0, colon);
    // Reached when the leading colon was counted above but then dropped: ":a:b" with n = 3 gives
    // an empty string, not a blank.
    if (colon == std::string::npos) return {};
    rest = rest.substr(colon + 1);
  }
  return rest;  // the tenth field keeps whatever follows
}

std::string PadLeftWithZeros(const std::string& text, int width) {
  // The sign is tested first because a negative width would become huge in the cast.
  if (width <= 0 || text.size() >= static_cast<size_t>(width)) return text;
  return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

std::string ReplaceText(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string result;
  size_t at = 0;
  // The search resumes after the match in the source text: replacing "aa" by "b" in "aaa" gives
  // "ba".
  for (size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size())
    result.append(text, at, found - at).append(to);
  result.append(text, at, std::string::npos);
  return result;
}

}  // namespace tarko
