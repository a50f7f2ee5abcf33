#include "dataaccess/remote/datasnap_connection.h"

#include "dataaccess/remote/transport_error.h"
#include "wire/datasnap_json.h"
#include "wire/wire_error.h"

namespace tarko::remote {
namespace {

constexpr size_t kMaxAnswerBytes = size_t{1} << 30;  // JSON doubles the 8-bit bytes at most

}  // namespace

DataSnapConnection::DataSnapConnection(HttpSettings settings) : http_(std::move(settings)) {}

void DataSnapConnection::Configure(HttpSettings settings) {
  MutexLock lock(mutex_);
  // The flag spoke for the old address, so the next Open has to probe again.
  connected_ = false;
  http_.SetSettings(std::move(settings));
}

HttpSettings DataSnapConnection::Settings() {
  MutexLock lock(mutex_);
  return http_.Settings();
}

bool DataSnapConnection::Connected() {
  MutexLock lock(mutex_);
  return connected_;
}

void DataSnapConnection::Open() {
  MutexLock lock(mutex_);
  if (connected_) return;
  http_.Probe();
  connected_ = true;
}

void DataSnapConnection::Close() noexcept {
  MutexLock lock(mutex_);
  connected_ = false;
  http_.Disconnect();
}

void DataSnapConnection::SetTrafficHandlers(HttpPoster::TrafficHandler dataIn,
                                            HttpPoster::TrafficHandler dataOut) {
  MutexLock lock(mutex_);
  http_.SetTrafficHandlers(std::move(dataIn), std::move(dataOut));
}

wire::WireValue DataSnapConnection::Invoke(const std::string& method,
                                           const std::vector<std::string>& params) {
  MutexLock lock(mutex_);
  const std::string path = std::string(wire::kDataSnapPathPrefix) + method;
  HttpAnswer answer;
  try {
    answer =
        http_.Post(path, "application/json", wire::EncodeDataSnapParams(params), kMaxAnswerBytes);
  } catch (const TransportError&) {
    connected_ = false;
    throw;
  }
  connected_ = true;
  if (answer.status == 500) throw RemoteError(wire::DecodeDataSnapError(answer.body));
  if (answer.status != 200) {
    connected_ = false;
    http_.Disconnect();
    if (RefusesCaller(answer.status)) throw AccessRefusedError(RefusalText(answer));
    throw TransportError(RefusalText(answer));
  }
  try {
    return wire::DecodeDataSnapResult(answer.body);
  } catch (const wire::WireError& e) {
    throw TransportError(e.what());
  }
}

}  // namespace tarko::remote
