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
// the continuation of the key above it; a line longer than inih's buffer is remembered so the
// handler can refuse a value that inih would cut.
struct LineFeed {
  const std::string* text = nullptr;
  size_t at = 0;
  bool lastLineCut = false;
  std::string section;  // wanted, lower case
  std::map<std::string, std::string>* values = nullptr;
  std::string cutKey;
};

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
  if (feed->lastLineCut && feed->cutKey.empty()) feed->cutKey = name;
  feed->values->emplace(key, Unquoted(value));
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
  ini_parse_stream(NextLine, &feed, OnValue, &feed);
  if (!feed.cutKey.empty())
    throw std::runtime_error("Configuration line too long: " + section + "/" + feed.cutKey);
  return result;
}

std::string IniSection::Get(const std::string& key, const std::string& fallback) const {
  auto found = values_.find(AsciiLowerCase(key));
  return found == values_.end() ? fallback : found->second;
}

}  // namespace tarko::shell
