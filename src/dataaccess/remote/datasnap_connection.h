// DataSnapConnection: the window's one connection to the gateway's TDWServerMethods, lent to
// every engine thread. Engine threads serialize their use with GlobalSyncLock; the internal
// mutex only keeps a stray caller from corrupting the connection.
#pragma once

#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dataaccess/remote/http_poster.h"
#include "dataaccess/remote/retry_clock.h"
#include "wire/wire_value.h"

namespace tarko::remote {

class DataSnapConnection {
 public:
  explicit DataSnapConnection(HttpSettings settings = {});

  void Configure(HttpSettings settings);
  HttpSettings Settings();

  bool Connected();
  // Reaches the gateway; throws TransportError with the reason when it cannot.
  void Open();
  void Close() noexcept;

  // Runs one server method with string parameters (opening the connection when closed).
  // Throws TransportError without an answer, RemoteError when the server method failed.
  wire::WireValue Invoke(const std::string& method, const std::vector<std::string>& params);

  void SetTrafficHandlers(HttpPoster::TrafficHandler dataIn, HttpPoster::TrafficHandler dataOut);

  // Pauses of the DataSnap retry loops.
  RetryClock& Clock() { return *clock_; }
  void SetClock(RetryClock* clock) { clock_ = clock != nullptr ? clock : &SystemRetryClock(); }

 private:
  Mutex mutex_;
  HttpPoster http_ TARKO_GUARDED_BY(mutex_);
  bool connected_ TARKO_GUARDED_BY(mutex_) = false;
  RetryClock* clock_ = &SystemRetryClock();
};

}  // namespace tarko::remote
