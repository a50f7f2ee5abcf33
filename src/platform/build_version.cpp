#include "platform/file_version.h"

namespace tarko::platform {

std::string OwnFileVersion() {
  return TARKO_BUILD_VERSION;
}

}  // namespace tarko::platform
