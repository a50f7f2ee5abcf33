/*
 * Looks the passphrase up on each call; nothing is cached here.
 */
#include "shell/config/config_passphrase.h"

#include "platform/environment.h"

namespace tarko::shell {

std::string ConfigPassphrase() {
  return platform::GetNonEmptyEnv("TARKO_CONFIG_PASSPHRASE").value_or(kDefaultConfigPassphrase);
}

}  // namespace tarko::shell
