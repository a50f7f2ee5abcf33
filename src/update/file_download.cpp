/*
 * Streams one HTTP response into a file through libcurl and reports the outcome as a
 * DownloadResult. DownloadToFile sets up the handle, and curl then passes each chunk to WriteBody;
 * the two share a Sink holding the cap, the running total and the cause of an abort. The verdict
 * is reached once the file is closed, and failures go through Failed, which deletes the target.
 */
#include "update/file_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace tarko::update {
namespace {

// curl_global_init must come before other curl use; call_once also makes concurrent first callers
// wait until it is done.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::ofstream* out;
  int64_t limit;
  int64_t written = 0;
  bool overflow = false;
  bool writeFailed = false;
};

// Returning a count other than the one offered makes curl stop with a write error. The cap is
// inclusive: with limit 100 and 90 written, a chunk of 10 passes, while one of 11 sets overflow
// and none of it is written.
size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const auto bytes = static_cast<int64_t>(size * n);
  if (sink->written + bytes > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->out->write(data, static_cast<std::streamsize>(bytes));
  if (!*sink->out) {
    sink->writeFailed = true;
    return 0;
  }
  sink->written += bytes;
  return size * n;
}

struct Handle {
  CURL* curl = curl_easy_init();
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

DownloadResult Failed(const std::string& target, std::string why) {
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  DownloadResult r;
  r.error = std::move(why);
  return r;
}

}  // namespace

DownloadResult DownloadToFile(const std::string& url, const std::string& target,
                              const DownloadLimits& limits) {
  GlobalInitOnce();
  Handle h;
  if (h.curl == nullptr) return Failed(target, "Cannot create an HTTP client");
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return Failed(target, "Cannot write " + target);
  Sink sink{&out, limits.maxBytes};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  // No whole-transfer limit: a slow line may take long, but a stalled one is given up.
  curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // curl takes whole seconds and reads 0 as no limit: 60000 ms becomes 60, while 500 ms would
  // become 0 and is raised to 1.
  curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits.idleTimeoutMs / 1000));
  curl_easy_setopt(h.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, error);
  if (!limits.caFile.empty()) curl_easy_setopt(h.curl, CURLOPT_CAINFO, limits.caFile.c_str());
  const CURLcode rc = curl_easy_perform(h.curl);
  long status = 0;
  curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
  // Closing flushes the buffer, so a late disk error still shows in `out` below, and it releases
  // the file before Failed may delete it.
  out.close();
  const std::string cap = std::to_string(limits.maxBytes);
  // Tested before rc, because an abort by WriteBody also sets rc, and curl's general write error
  // would hide the actual cause.
  if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED)
    return Failed(target, "The download is larger than the limit of " + cap + " bytes");
  if (sink.writeFailed || !out) return Failed(target, "Cannot write " + target);
  if (rc != CURLE_OK)
    return Failed(target, error[0] != '\0' ? std::string(error) : curl_easy_strerror(rc));
  // curl returns CURLE_OK for a 404 too, as it is not told to fail on HTTP errors; status stays 0
  // if no response code arrived.
  if (status < 200 || status > 299) return Failed(target, "HTTP " + std::to_string(status));
  DownloadResult r;
  r.ok = true;
  r.bytes = sink.written;
  return r;
}

}  // namespace tarko::update
