// DownloadToFile: HTTP(S) GET of a release or support file straight into a file, with a size cap.
// Only http and https are followed (redirects included), so a version row cannot make the agent
// read local files or speak other protocols.
#pragma once

#include <cstdint>
#include <string>

namespace tarko::update {

struct DownloadLimits {
  int64_t maxBytes = int64_t{256} << 20;
  long connectTimeoutMs = 15000;
  long idleTimeoutMs = 60000;  // nothing received for this long: the download is given up
  std::string caFile;          // for https; empty: the system's bundle
};

struct DownloadResult {
  bool ok = false;
  int64_t bytes = 0;
  std::string error;  // why it failed; empty on success
};

// Writes the body to `target` (created or replaced). Any failure (no answer, an HTTP status other
// than 2xx, a transfer cut short, a body over the cap, a file error) removes `target` and says
// why in the result; nothing is raised.
DownloadResult DownloadToFile(const std::string& url, const std::string& target,
                              const DownloadLimits& limits);

}  // namespace tarko::update
