#include "dataaccess/remote/rtc_client.h"

#include "dataaccess/remote/transport_error.h"
#include "wire/wire_error.h"
#include "wire/zlib_body.h"

namespace tarko::remote {

RtcClient::RtcClient(HttpSettings settings) : http_(std::move(settings)) {}

wire::WireValue RtcClient::Call(const wire::RemoteCall& call) {
  const std::string body = wire::CompressBody(wire::EncodeCall(call));
  HttpAnswer answer = http_.Post(kRemoteModulePath, kRemoteContentType, body, limits_.maxBodyBytes);
  RequireSuccess(answer);
  try {
    std::string plain = wire::DecompressBody(answer.body, limits_.maxBodyBytes);
    std::string().swap(answer.body);  // a large answer is not held twice while it is decoded
    return wire::DecodeResult(std::move(plain), limits_);
  } catch (const wire::WireError& e) {
    http_.Disconnect();
    throw TransportError(e.what());
  }
}

void RtcClient::RequireSuccess(const HttpAnswer& answer) {
  if (answer.status == 200) return;
  http_.Disconnect();
  if (RefusesCaller(answer.status)) throw AccessRefusedError(RefusalText(answer));
  throw TransportError(RefusalText(answer));
}

RowsAnswer RtcClient::CallForRows(const wire::RemoteCall& call) {
  // Encoding stays outside the try, so an error in building the request is not reported as a
  // transport failure.
  const std::string body = wire::CompressBody(wire::EncodeCall(call));
  RowsAnswerDecoder decoder(limits_);
  try {
    const HttpAnswer answer =
        http_.Post(kRemoteModulePath, kRemoteContentType, body, limits_.maxBodyBytes,
                   [&](std::string_view piece) { decoder.Feed(piece); });
    // Only a 200 body went to the decoder; any other was kept in the answer, where RefusalText
    // finds it.
    RequireSuccess(answer);
    return decoder.Finish();
  } catch (const wire::WireError& e) {
    http_.Disconnect();
    throw TransportError(e.what());
  }
}

}  // namespace tarko::remote
