/*
 * Runs libgcrypt's start-up steps under call_once; a throw from the version check leaves the flag
 * unset, so the next caller tries again.
 */
#include "common/gcrypt_setup.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace tarko {

void EnsureGcryptReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_check_version(GCRYPT_VERSION))
      throw std::runtime_error("libgcrypt is older than the one the program was built with");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace tarko
