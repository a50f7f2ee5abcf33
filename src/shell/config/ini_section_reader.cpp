#include "shell/config/ini_section_reader.h"

#include <ini.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/ascii_text.h"

namespace tarko::shell {
namespace {

// A value in matching single or double quotes loses them, as with the Windows profile reader.
std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Feeds inih one line at a time. Leading blanks are dropped so an indented line never becomes
// the continuation of the key above it. A line longer than inih's fixed buffer (enciphered
// secrets are) is kept whole, and the handler takes the value from it instead of inih's cut copy.
struct LineFeed {
  const std::string* text = nullptr;
  size_t at = 0;
  bool lastLineCut = false;
  std::string lastLine;  // the whole current line when it was cut, without its line end
  std::string section;   // wanted, lower case
  std::map<std::string, std::string>* values = nullptr;
  std::vector<std::string>* names = nullptr;
};

// The value part of a whole line, read as inih reads it: after the first '=' or ':', blanks
// trimmed, an inline comment (';' after a blank) dropped.
std::string ValueOfLine(const std::string& line) {
  const size_t separator = line.find_first_of("=:");
  if (separator == std::string::npos) return {};
  std::string value = line.substr(separator + 1);
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
      value.resize(i);
      break;
    }
  }
  return TrimControlAndBlanks(value);
}

char* NextLine(char* buffer, int size, void* stream) {
  auto* feed = static_cast<LineFeed*>(stream);
  const std::string& text = *feed->text;
  if (feed->at >= text.size()) return nullptr;
  size_t end = text.find('\n', feed->at);
  end = end == std::string::npos ? text.size() : end + 1;
  size_t begin = feed->at;
  feed->at = end;
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  const size_t room = static_cast<size_t>(size) - 1;
  feed->lastLineCut = end - begin > room && text.find_last_not_of("\r\n", end - 1) >= begin + room;
  if (feed->lastLineCut) {
    const size_t last = text.find_last_not_of("\r\n", end - 1);
    feed->lastLine = text.substr(begin, last + 1 - begin);
  }
  size_t length = std::min(end - begin, room);
  std::memcpy(buffer, text.data() + begin, length);
  buffer[length] = '\0';
  return buffer;
}

int OnValue(void* user, const char* section, const char* name, const char* value) {
  auto* feed = static_cast<LineFeed*>(user);
  if (AsciiLowerCase(section) != feed->section) return 1;
  std::string key = AsciiLowerCase(name);
  if (feed->values->count(key)) return 1;
  feed->names->emplace_back(name);
  feed->values->emplace(key, Unquoted(feed->lastLineCut ? ValueOfLine(feed->lastLine) : value));
  return 1;
}

}  // namespace

IniSection IniSection::Read(const std::string& path, const std::string& section) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), section);
}

IniSection IniSection::Parse(const std::string& text, const std::string& section) {
  IniSection result;
  LineFeed feed;
  feed.text = &text;
  feed.section = AsciiLowerCase(section);
  feed.values = &result.values_;
  feed.names = &result.names_;
  ini_parse_stream(NextLine, &feed, OnValue, &feed);
  return result;
}

std::string IniSection::Get(const std::string& key, const std::string& fallback) const {
  auto found = values_.find(AsciiLowerCase(key));
  return found == values_.end() ? fallback : found->second;
}

}  // namespace tarko::shell
