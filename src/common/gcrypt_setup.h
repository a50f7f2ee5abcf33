// libgcrypt must be initialised once per process before any use; every user calls this first.
#pragma once

namespace tarko {

void EnsureGcryptReady();

}  // namespace tarko
