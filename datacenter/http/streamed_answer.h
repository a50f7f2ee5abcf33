// StreamedAnswer: the compressed remote-function answer carrying a read's rows as a dataset
// text (exactly the bytes CompressBody(EncodeResult(String(text))) inflates to), produced piece
// by piece from the packet's records: no binary form, whole text, framed result or compressed
// body is held, only the rows and one piece at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "dataaccess/packet/dataset_text_stream.h"
#include "datacenter/core/gateway_settings.h"
#include "datacenter/service/gateway_service.h"
#include "wire/body_deflater.h"

namespace tarko::datacenter {

class StreamedAnswer {
 public:
  // Compressed as answer_compression.h chooses for the text's size under `settings`.
  StreamedAnswer(GatewayService::RowsAnswer rows, const GatewaySettings& settings);

  // Appends the next compressed piece (possibly empty) to `out`; false once the stream ended,
  // its last bytes included in the call that returned false.
  bool Next(std::string& out);

 private:
  GatewayService::RowsAnswer rows_;
  packet::DatasetTextStream text_;
  std::unique_ptr<wire::BodyDeflater> deflater_;
  std::string plain_;
  bool done_ = false;
};

}  // namespace tarko::datacenter
