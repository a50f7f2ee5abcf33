#include "dataaccess/remote/rtc_client.h"

#include "dataaccess/remote/transport_error.h"
#include "wire/wire_error.h"
#include "wire/zlib_body.h"

namespace tarko::remote {

RtcClient::RtcClient(HttpSettings settings) : http_(std::move(settings)) {}

wire::WireValue RtcClient::Call(const wire::RemoteCall& call) {
  const std::string body = wire::CompressBody(wire::EncodeCall(call));
  const HttpAnswer answer =
      http_.Post(kRemoteModulePath, kRemoteContentType, body, limits_.maxBodyBytes);
  if (answer.status != 200) {
    http_.Disconnect();
    throw TransportError(RefusalText(answer));
  }
  try {
    return wire::DecodeResult(wire::DecompressBody(answer.body, limits_.maxBodyBytes), limits_);
  } catch (const wire::WireError& e) {
    http_.Disconnect();
    throw TransportError(e.what());
  }
}

}  // namespace tarko::remote
