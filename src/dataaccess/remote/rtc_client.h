// RtcClient: the remote-function client of one engine thread (or of the worker base): calls a
// named function of the gateway's "/CDS" module and returns its typed result. One per thread;
// not thread-safe.
#pragma once

#include <string>

#include "dataaccess/remote/http_poster.h"
#include "dataaccess/remote/retry_clock.h"
#include "dataaccess/remote/rows_answer_decoder.h"
#include "wire/call_codec.h"

namespace tarko::remote {

inline constexpr const char* kRemoteModulePath = "/CDS";
inline constexpr const char* kRemoteContentType = "application/x-tarko-rfc";

class RtcClient {
 public:
  explicit RtcClient(HttpSettings settings = {});

  void Configure(HttpSettings settings) { http_.SetSettings(std::move(settings)); }
  // The session's address and port (the connection is dropped), keeping the other settings.
  void SetEndpoint(const std::string& host, const std::string& port) {
    http_.SetEndpoint(host, port);
  }
  void SetCredentials(wire::Credentials credentials) {
    http_.SetCredentials(std::move(credentials));
  }
  const HttpSettings& Settings() const { return http_.Settings(); }
  HttpPoster& Http() { return http_; }

  // The answer of any kind (exception and null included); TransportError when there is none,
  // AccessRefusedError when the gateway refused the caller (401, 403).
  wire::WireValue Call(const wire::RemoteCall& call);
  // A read's answer (GetCDSDB, GetCDS): a string result is inflated and parsed into its packet
  // while the answer arrives, so neither the compressed body nor the text is ever held whole;
  // a result of any other kind comes back as Call gives it. The same TransportErrors as Call
  // (a cut or corrupt answer included); a text that is not a dataset throws PacketError. Rows
  // are returned only from a complete answer.
  RowsAnswer CallForRows(const wire::RemoteCall& call);
  // Closes the session; the next call connects again.
  void Disconnect() { http_.Disconnect(); }

  // Pauses of the retry loops that use this client.
  RetryClock& Clock() { return *clock_; }
  void SetClock(RetryClock* clock) { clock_ = clock != nullptr ? clock : &SystemRetryClock(); }

  void SetLimits(const wire::WireLimits& limits) { limits_ = limits; }

 private:
  // Throws TransportError or AccessRefusedError (dropping the connection) for an answer that is
  // not a success.
  void RequireSuccess(const HttpAnswer& answer);

  HttpPoster http_;
  RetryClock* clock_ = &SystemRetryClock();
  wire::WireLimits limits_;
};

}  // namespace tarko::remote
