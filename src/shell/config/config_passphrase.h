// The passphrase of the configuration password cipher. It must equal the one of the tool that
// wrote the file; kept in a setting (TARKO_CONFIG_PASSPHRASE) rather than fixed in the program.
#pragma once

#include <string>

namespace tarko::shell {

inline constexpr char kDefaultConfigPassphrase[] = "Quiet lamps glow over ink";

// TARKO_CONFIG_PASSPHRASE when set and not empty, else the default.
std::string ConfigPassphrase();

}  // namespace tarko::shell
