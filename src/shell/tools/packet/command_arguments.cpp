#include "shell/tools/packet/command_arguments.h"

#include <istream>

#include "shell/tools/packet/command_registry.h"

namespace tarko::tools {

std::vector<std::string> ParseOptions(const std::vector<std::string>& args,
                                      const OptionHandler& handler) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) {
      positional.push_back(a);
      continue;
    }
    const OptionValue value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (!handler(a, value)) throw UsageError("Unknown option " + a);
  }
  return positional;
}

std::string ReadInputLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace tarko::tools
