#include <cstddef>
#include <string>

#include "platform/file_version.h"

// The build's version sits in a fixed, marked record of the executable's data rather than in a
// folded constant, so the version of an executable file can be told from its bytes (and a copy can
// be stamped with another version, as the self-update tests do).
extern char tarko_file_version_record[64];
char tarko_file_version_record[64] = "TARKO-FILE-VERSION:" TARKO_BUILD_VERSION;

namespace tarko::platform {

std::string OwnFileVersion() {
  constexpr size_t kMarker = sizeof("TARKO-FILE-VERSION:") - 1;
  const volatile char* record = tarko_file_version_record;
  std::string version;
  for (size_t i = kMarker; i < sizeof tarko_file_version_record && record[i] != '\0'; ++i)
    version.push_back(record[i]);
  return version;
}

}  // namespace tarko::platform
