// HttpPoster: one keep-alive HTTP(S) connection to the gateway on libcurl. Every request is
// signed (request_signing.h); https verifies the peer and its name. Not thread-safe: one owner
// at a time (the engine thread, or whoever holds the lock of a shared client).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dataaccess/remote/http_settings.h"

namespace tarko::remote {

inline constexpr std::string_view kProbePath = "/health";

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// "HTTP <status>" and the printable start of the body, for an answer that is not a success.
std::string RefusalText(const HttpAnswer& answer);

// While on, every request of every poster of the process ends at once with a TransportError,
// those in progress included: for stopping the workers, which may wait for a stalled gateway.
void AbortAllTransfers(bool on);
bool TransfersAborted();

class HttpPoster {
 public:
  using TrafficHandler = std::function<void(int64_t bytes)>;

  explicit HttpPoster(HttpSettings settings = {});
  ~HttpPoster();
  HttpPoster(const HttpPoster&) = delete;
  HttpPoster& operator=(const HttpPoster&) = delete;

  const HttpSettings& Settings() const { return settings_; }
  // New settings take effect on the next request; the open connection is dropped.
  void SetSettings(HttpSettings settings);
  void SetEndpoint(const std::string& host, const std::string& port);
  void SetCredentials(wire::Credentials credentials) {
    settings_.credentials = std::move(credentials);
  }

  // Signs and posts body; throws TransportError when no complete HTTP answer came or the answer
  // is over maxAnswerBytes.
  HttpAnswer Post(const std::string& path, std::string_view contentType, const std::string& body,
                  size_t maxAnswerBytes);
  // The same, handing the body of a 200 answer to `onBody` piece by piece as it arrives instead
  // of keeping it (answer.body stays empty; any other answer's body is kept). An exception from
  // `onBody` ends the transfer, drops the connection and is rethrown.
  using BodySink = std::function<void(std::string_view piece)>;
  HttpAnswer Post(const std::string& path, std::string_view contentType, const std::string& body,
                  size_t maxAnswerBytes, const BodySink& onBody);
  // Asks the endpoint's health route (kProbePath) for any HTTP answer within the connect
  // time-out; throws TransportError when none came (refused, empty reply, silence).
  void Probe();
  void Disconnect();

  // Asked while a request waits for its answer; turning true ends the request with a
  // TransportError (a stop requested while a gateway stalls must not wait for the idle
  // time-out). A request that begins while it is true runs as usual.
  void SetAbortCheck(std::function<bool()> check) { abortCheck_ = std::move(check); }

  // Called after each request with the bytes received / sent (headers included).
  void SetTrafficHandlers(TrafficHandler dataIn, TrafficHandler dataOut);
  int64_t BytesIn() const { return bytesIn_; }
  int64_t BytesOut() const { return bytesOut_; }

  // scheme://host:port, as the settings resolve.
  std::string BaseUrl() const;

 private:
  struct Curl;
  HttpAnswer PostTo(const std::string& path, std::string_view contentType, const std::string& body,
                    size_t maxAnswerBytes, const BodySink* onBody);

  std::unique_ptr<Curl> curl_;
  HttpSettings settings_;
  std::function<bool()> abortCheck_;
  TrafficHandler onDataIn_;
  TrafficHandler onDataOut_;
  int64_t bytesIn_ = 0;
  int64_t bytesOut_ = 0;
};

}  // namespace tarko::remote
