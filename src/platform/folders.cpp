/*
 * Resolves each folder through one helper, which calls the native lookup only when the override is
 * unset or empty, and trims the result of either source.
 */
#include "platform/folders.h"

#include "platform/environment.h"

namespace tarko::platform {
namespace {

// Keeps the last character, so the root "/" survives; "/opt/x//" becomes "/opt/x" and an empty
// path stays empty.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string OverrideOr(const char* variable, std::string (*native)()) {
  if (auto value = GetNonEmptyEnv(variable)) return WithoutTrailingSeparator(*value);
  return WithoutTrailingSeparator(native());
}

}  // namespace

std::string WindowsDirectory() {
  return OverrideOr("TARKO_WINDOWS_DIR", NativeWindowsDirectory);
}

std::string SystemDirectory() {
  return OverrideOr("TARKO_SYSTEM_DIR", NativeSystemDirectory);
}

std::string CommonAppDataDirectory() {
  return OverrideOr("TARKO_COMMON_APPDATA_DIR", NativeCommonAppDataDirectory);
}

std::string DocumentsDirectory() {
  return OverrideOr("TARKO_DOCUMENTS_DIR", NativeDocumentsDirectory);
}

}  // namespace tarko::platform
