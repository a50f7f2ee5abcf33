#include "dataaccess/remote/http_poster.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "dataaccess/remote/transport_error.h"
#include "wire/request_signing.h"

namespace tarko::remote {
namespace {

constexpr const char* kStoppedMessage = "Stopped while waiting for the gateway";

std::atomic<bool> allAborted{false};

int AbortWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (allAborted.load()) return 1;
  const auto* check = static_cast<const std::function<bool()>*>(user);
  return check != nullptr && *check && (*check)() ? 1 : 0;
}

// The once flag lets several posters be constructed at the same time while libcurl's global setup
// runs a single time.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Carries state between PostTo and the C callback. Its pointers are borrowed and must stay valid
// until the transfer ends.
struct Sink {
  std::string* body = nullptr;
  size_t limit = 0;
  const HttpPoster::BodySink* onBody = nullptr;  // for a 200 answer
  CURL* handle = nullptr;
  size_t received = 0;
  bool overflow = false;
  std::exception_ptr failure;  // of onBody
};

// Usable during the transfer, because the status line arrives before the body.
bool Succeeded(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status == 200;
}

// Curl takes a return value other than the number of bytes offered as a failure and ends the
// transfer.
size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * n;
  // Checked before storing, so the limit is not exceeded even briefly: with a limit of 100 and 90
  // received, a chunk of 20 is refused whole. Callback bodies count as well.
  if (sink->received + bytes > sink->limit) {
    sink->overflow = true;
    return 0;  // makes curl abort the transfer
  }
  sink->received += bytes;
  // The body of any status but 200 is collected even when a callback is set, so that RefusalText
  // can quote it.
  if (sink->onBody == nullptr || !Succeeded(sink->handle)) {
    sink->body->append(data, bytes);
    return bytes;
  }
  try {
    (*sink->onBody)(std::string_view(data, bytes));
  } catch (...) {
    // An exception must not unwind through curl's C code, so it is kept here and rethrown by
    // PostTo.
    sink->failure = std::current_exception();
    return 0;
  }
  return bytes;
}

size_t DiscardBody(char*, size_t size, size_t n, void*) {
  return size * n;
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    // On failure the append returns null and leaves the old list intact; the separate variable
    // keeps that list for the destructor to free.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) throw TransportError("Out of memory for request headers");
    list = next;
  }
};

}  // namespace

void AbortAllTransfers(bool on) {
  allAborted = on;
}

bool TransfersAborted() {
  return allAborted.load();
}

std::string RefusalText(const HttpAnswer& answer) {
  std::string message = "HTTP " + std::to_string(answer.status);
  if (answer.body.empty()) return message;
  message += ": ";
  // Quotes at most 120 bytes. Control and non-ASCII bytes become spaces, whether char is signed or
  // not.
  for (char c : answer.body.substr(0, 120)) message.push_back(c >= 0x20 && c < 0x7F ? c : ' ');
  return message;
}

// The error buffer lives beside the handle because curl keeps a pointer to it.
struct HttpPoster::Curl {
  CURL* handle = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Curl() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

HttpPoster::HttpPoster(HttpSettings settings) : settings_(std::move(settings)) {
  GlobalInitOnce();
}

// Defined here, where Curl is a complete type, as destroying the owned handle requires.
HttpPoster::~HttpPoster() = default;

void HttpPoster::SetSettings(HttpSettings settings) {
  // Without this the next request could go out over a connection made under the old settings.
  Disconnect();
  settings_ = std::move(settings);
}

void HttpPoster::SetEndpoint(const std::string& host, const std::string& port) {
  Disconnect();
  settings_.host = host;
  settings_.port = port;
}

void HttpPoster::SetTrafficHandlers(TrafficHandler dataIn, TrafficHandler dataOut) {
  onDataIn_ = std::move(dataIn);
  onDataOut_ = std::move(dataOut);
}

std::string HttpPoster::BaseUrl() const {
  std::string host = settings_.host;
  bool https = settings_.https;
  if (host.starts_with("https://")) {
    https = true;
    host = host.substr(8);
  } else if (host.starts_with("http://")) {
    host = host.substr(7);
  }
  while (!host.empty() && host.back() == '/') host.pop_back();
  std::string url = https ? "https://" : "http://";
  url += host;
  if (!settings_.port.empty()) url += ":" + settings_.port;
  return url;
}

void HttpPoster::Disconnect() {
  curl_.reset();
}

HttpAnswer HttpPoster::Post(const std::string& path, std::string_view contentType,
                            const std::string& body, size_t maxAnswerBytes) {
  return PostTo(path, contentType, body, maxAnswerBytes, nullptr);
}

HttpAnswer HttpPoster::Post(const std::string& path, std::string_view contentType,
                            const std::string& body, size_t maxAnswerBytes,
                            const BodySink& onBody) {
  return PostTo(path, contentType, body, maxAnswerBytes, &onBody);
}

HttpAnswer HttpPoster::PostTo(const std::string& path, std::string_view contentType,
                              const std::string& body, size_t maxAnswerBytes,
                              const BodySink* onBody) {
  if (settings_.host.empty()) throw TransportError("No datacenter address configured");
  if (allAborted.load()) throw TransportError(kStoppedMessage);
  if (!curl_) {
    curl_ = std::make_unique<Curl>();
    curl_->handle = curl_easy_init();
    if (curl_->handle == nullptr) {
      curl_.reset();
      throw TransportError("HTTP client could not be created");
    }
  }
  CURL* h = curl_->handle;
  curl_easy_reset(h);  // keeps the open connection, forgets the previous request's options

  SList headers;
  headers.Add("Content-Type: " + std::string(contentType));
  headers.Add("Expect:");
  for (const auto& [name, value] : wire::SignRequest(settings_.credentials, "POST", path, body,
                                                     wire::SigningTimeNow(), wire::RandomNonce())) {
    headers.Add(name + ": " + value);
  }
  HttpAnswer answer;
  Sink sink;
  sink.body = &answer.body;
  sink.limit = maxAnswerBytes;
  sink.onBody = onBody;
  sink.handle = h;
  const std::string url = BaseUrl() + path;

  curl_->error[0] = '\0';
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->error);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings_.transferTimeoutMs);
  if (settings_.idleTimeoutMs > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, settings_.idleTimeoutMs / 1000));
  }
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AbortWhenAsked);
  // Only a stop that comes while the request waits ends it: a request made after the stop is
  // the caller's choice (a last status write, say).
  const bool abortable = abortCheck_ && !abortCheck_();
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, abortable ? &abortCheck_ : nullptr);

  const CURLcode rc = curl_easy_perform(h);

  curl_off_t up = 0, down = 0;
  long requestSize = 0, headerSize = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestSize);
  curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &headerSize);
  bytesOut_ += up + requestSize;
  bytesIn_ += down + headerSize;
  if (onDataOut_) onDataOut_(up + requestSize);
  if (onDataIn_) onDataIn_(down + headerSize);

  if (sink.failure) {
    Disconnect();
    std::rethrow_exception(sink.failure);
  }
  if (sink.overflow) {
    Disconnect();
    throw TransportError("Answer larger than allowed");
  }
  if (rc != CURLE_OK) {
    std::string message = rc == CURLE_ABORTED_BY_CALLBACK ? std::string(kStoppedMessage)
                          : curl_->error[0] != '\0'       ? std::string(curl_->error)
                                                          : std::string(curl_easy_strerror(rc));
    Disconnect();
    throw TransportError(message);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// A connection alone proves nothing: a gateway dead behind a proxy or a load balancer accepts
// and never answers. Any HTTP answer to the health route counts (its status is the database's,
// and an older gateway without the route answers 404); an empty reply or none within the connect
// time-out is no answer.
void HttpPoster::Probe() {
  if (settings_.host.empty()) throw TransportError("No datacenter address configured");
  CURL* h = curl_easy_init();
  if (h == nullptr) throw TransportError("HTTP client could not be created");
  char error[CURL_ERROR_SIZE] = {};
  const std::string url = BaseUrl() + std::string(kProbePath);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DiscardBody);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings_.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
  const CURLcode rc = curl_easy_perform(h);
  std::string message = error[0] != '\0' ? error : curl_easy_strerror(rc);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw TransportError(message);
}

}  // namespace tarko::remote
