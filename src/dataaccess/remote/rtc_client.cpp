#include "dataaccess/remote/rtc_client.h"

#include "dataaccess/remote/transport_error.h"
#include "dataaccess/remote/wire/wire_error.h"
#include "dataaccess/remote/wire/zlib_body.h"

namespace tarko::remote {
namespace {

// Printable start of a refusal body, for the message.
std::string Excerpt(const std::string& body) {
  std::string s;
  for (char c : body.substr(0, 120)) s.push_back(c >= 0x20 && c < 0x7F ? c : ' ');
  return s;
}

}  // namespace

RtcClient::RtcClient(HttpSettings settings) : http_(std::move(settings)) {}

wire::WireValue RtcClient::Call(const wire::RemoteCall& call) {
  const std::string body = wire::CompressBody(wire::EncodeCall(call));
  const HttpAnswer answer =
      http_.Post(kRemoteModulePath, kRemoteContentType, body, limits_.maxBodyBytes);
  if (answer.status != 200) {
    http_.Disconnect();
    std::string message = "HTTP " + std::to_string(answer.status);
    if (!answer.body.empty()) message += ": " + Excerpt(answer.body);
    throw TransportError(message);
  }
  try {
    return wire::DecodeResult(wire::DecompressBody(answer.body, limits_.maxBodyBytes), limits_);
  } catch (const wire::WireError& e) {
    http_.Disconnect();
    throw TransportError(e.what());
  }
}

}  // namespace tarko::remote
