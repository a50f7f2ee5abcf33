// Reads one section of a Windows INI file the way the system's profile reader does: section and
// key names without regard to ASCII letter case, the first of repeated keys wins, indented lines
// are ordinary lines, a value in matching quotes loses them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarko::shell {

class IniSection {
 public:
  // Values of `section` in the file; empty when the file or the section is missing. Throws
  // std::runtime_error when a line of the section is longer than the parser can hold, rather
  // than returning a cut value.
  static IniSection Read(const std::string& path, const std::string& section);
  static IniSection Parse(const std::string& text, const std::string& section);

  std::string Get(const std::string& key, const std::string& fallback) const;
  // The section's key names as written, in file order, each once.
  const std::vector<std::string>& KeyNames() const { return names_; }

 private:
  std::map<std::string, std::string> values_;  // key in lower case -> value
  std::vector<std::string> names_;
};

}  // namespace tarko::shell
