/*
 * Turns dotted version texts into integers whose order is the order of the versions, and compares
 * two of them.
 */
#include "update/version_compare.h"

#include "common/text_helpers.h"

namespace tarko::update {
namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int64_t VersionNumber(const std::string& version) {
  const std::string colons = ReplaceText(version, ".", ":");
  static const size_t widths[4] = {2, 2, 4, 4};
  std::string joined;
  for (int n = 1; n <= 4; ++n) {
    const std::string field =
        PadLeftWithZeros(ExtractColonField(colons, n), static_cast<int>(widths[n - 1]));
    // A field wider than its place would shift the others and compare wrongly.
    if (!AllDigits(field) || field.size() > widths[n - 1])
      throw VersionTextError("'" + version + "' is not a version of four numbers");
    joined += field;
  }
  return std::stoll(joined);
}

bool IsNewerVersion(const std::string& current, const std::string& candidate) {
  // Equal versions are not newer.
  return VersionNumber(candidate) > VersionNumber(current);
}

}  // namespace tarko::update
