/*
 * Passes the arguments, program name included, to RunTool and returns its exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "shell/tools/packet/command_registry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return tarko::tools::RunTool(args, std::cout, std::cerr);
}
