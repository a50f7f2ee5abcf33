// Input shared by the tarko-packet commands that read secrets.
#pragma once

#include <iosfwd>
#include <string>

namespace tarko::tools {

// One line of `in` without its line end (LF or CR LF); for secrets piped on standard input.
std::string ReadInputLine(std::istream& in);

}  // namespace tarko::tools
