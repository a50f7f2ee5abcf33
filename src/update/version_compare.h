// Version texts of releases: four numbers joined by "." (for example 3.55.10.1).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarko::update {

class VersionTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The version as one number: fields 1 and 2 padded to 2 digits, fields 3 and 4 to 4 digits,
// joined (3.55.10.1 -> 035500100001). A text whose four fields are not all digits, or too long
// for their width, is refused with VersionTextError rather than compared wrongly.
int64_t VersionNumber(const std::string& version);

// True when `candidate` is newer than `current`; throws VersionTextError for a text that is not
// a version.
bool IsNewerVersion(const std::string& current, const std::string& candidate);

}  // namespace tarko::update
