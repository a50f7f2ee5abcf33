#include "datacenter/security/statement_guard.h"

#include <string>
#include <vector>

#include "common/ascii_text.h"
#include "datacenter/core/call_error.h"

namespace tarko::datacenter {
namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// "-- " starts a comment only with a blank or control character after it ("1--1" is arithmetic).
bool IsDashComment(std::string_view s, size_t i) {
  if (s.substr(i, 2) != "--") return false;
  return i + 2 == s.size() || static_cast<unsigned char>(s[i + 2]) <= ' ';
}

// Skips a quoted text starting at `i` (at its quote); returns the index after it.
size_t SkipQuoted(std::string_view s, size_t i, bool backslashEscapes) {
  const char quote = s[i++];
  while (i < s.size()) {
    if (backslashEscapes && s[i] == '\\' && quote != '`') {
      i += 2;
    } else if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return i;
}

// The statement's bare words, upper-cased, with a "" marking every other token between them
// (a quoted text, an operator), so only words that stand next to each other are adjacent.
std::vector<std::string> Words(std::string_view s, bool backslashEscapes) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = SkipQuoted(s, i, backslashEscapes);
      words.emplace_back();
    } else if (c == '#' || IsDashComment(s, i)) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && s.substr(i, 2) == "/*") {
      const size_t body = i + 2;
      const bool code = s.substr(body, 1) == "!" || s.substr(body, 2) == "M!";
      if (code) {
        // The text inside runs on some server versions: read it as code, dropping the marker
        // and its version number.
        i = body + (s[body] == 'M' ? 2 : 1);
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      } else {
        const size_t end = s.find("*/", body);
        i = end == std::string_view::npos ? s.size() : end + 2;
      }
    } else if (c == '*' && s.substr(i, 2) == "*/") {
      i += 2;  // the end of a versioned comment
    } else if (IsWordChar(c)) {
      const size_t start = i;
      while (i < s.size() && IsWordChar(s[i])) ++i;
      words.push_back(AsciiUpperCase(std::string(s.substr(start, i - start))));
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      ++i;
    } else {
      ++i;
      words.emplace_back();
    }
  }
  return words;
}

struct RefusedPair {
  const char* first;
  const char* second;
  const char* reason;
};

constexpr const char* kAccount = "a unit may not change its own account";
constexpr const char* kPath = "a unit may not choose where a table's files are kept";

constexpr RefusedPair kRefused[] = {
    {"SET", "PASSWORD", kAccount},   {"ALTER", "USER", kAccount},
    {"RENAME", "USER", kAccount},    {"IDENTIFIED", "BY", kAccount},
    {"IDENTIFIED", "VIA", kAccount}, {"IDENTIFIED", "WITH", kAccount},
    {"DATA", "DIRECTORY", kPath},    {"INDEX", "DIRECTORY", kPath},
};

void RequireWordsAllowed(const std::vector<std::string>& words) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    for (const RefusedPair& r : kRefused) {
      if (words[i] == r.first && words[i + 1] == r.second) {
        throw CallError(std::string("Statement refused: ") + r.reason + " (" + r.first + " " +
                        r.second + ")");
      }
    }
  }
}

}  // namespace

void RequireUnitStatementAllowed(std::string_view sql) {
  // Read with and without backslash escapes: the session's SQL mode decides which one the
  // server uses, and a refused word must not hide behind either reading.
  for (const bool escapes : {true, false}) RequireWordsAllowed(Words(sql, escapes));
}

}  // namespace tarko::datacenter
