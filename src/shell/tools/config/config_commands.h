// The commands of tarko-config. Each reads what it needs from `input`, writes its answer to
// `out` and problems to `err`, and returns the exit code.
#pragma once

#include <iosfwd>
#include <string>

#include "shell/config/local_configuration.h"

namespace tarko::shell {

// 2 is a usage error, as for every program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // no configuration file, a stored value not decodable
inline constexpr int kExitMismatch = 3;  // check-password: not the configured password

// Prints the INI value of the password given on input (one trailing newline is not part of it).
int EncryptPasswordCommand(std::istream& input, std::ostream& out);
// kExitOk when the password given on input equals the configured one, else kExitMismatch.
int CheckPasswordCommand(const ConfigurationSources& sources, std::istream& input,
                         std::ostream& out, std::ostream& err);
// The resolved file, server, database and user; never a password or key.
int ShowCommand(const ConfigurationSources& sources, std::ostream& out, std::ostream& err);

// Text of standard input without one trailing line end.
std::string ReadSecretLine(std::istream& input);

}  // namespace tarko::shell
