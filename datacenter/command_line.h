// The command line of tarko-datacenter: the command and its own arguments only. Settings (and
// so every password and key) never come from here.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarko::datacenter {

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct CommandLine {
  std::string configPath;                      // --config FILE
  std::vector<std::string> words;              // e.g. {"admin", "add-unit", "10669"}
  std::map<std::string, std::string> options;  // --name value, after the command words
};

// Throws UsageError for an option without a value or one given twice.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace tarko::datacenter
