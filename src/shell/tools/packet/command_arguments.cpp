/*
 * Reads one line and strips one trailing CR; exhausted input gives an empty string.
 */
#include "shell/tools/packet/command_arguments.h"

#include <istream>

namespace tarko::tools {

std::string ReadInputLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace tarko::tools
