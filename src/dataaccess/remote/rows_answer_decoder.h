// RowsAnswerDecoder: the agent's side of a read's answer, fed the compressed body piece by piece
// as it arrives: inflated (IsalInflater), unframed (ResultStream) and, for a string result,
// parsed into its packet (DatasetTextParser) while the rest is still on its way. Neither the
// compressed body nor the text is ever held whole; rows come out only of a complete answer.
#pragma once

#include <optional>
#include <string_view>

#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/dataset_text_parser.h"
#include "wire/isal_inflater.h"
#include "wire/result_stream.h"

namespace tarko::remote {

struct RowsAnswer {
  wire::WireValue value;  // with parsed rows: a String with an empty text
  std::optional<packet::DatasetTextContent> rows;
};

class RowsAnswerDecoder {
 public:
  explicit RowsAnswerDecoder(const wire::WireLimits& limits);
  RowsAnswerDecoder(const RowsAnswerDecoder&) = delete;
  RowsAnswerDecoder& operator=(const RowsAnswerDecoder&) = delete;

  // WireError for a corrupt or oversized body or framing, PacketError for a text that cannot be
  // a dataset text, as soon as they show.
  void Feed(std::string_view compressed);
  // The answer once the whole body was fed; WireError for a body cut short (the stream did not
  // end, or the text is shorter than its framing says), PacketError as above.
  RowsAnswer Finish();

 private:
  std::optional<packet::DatasetTextParser> parser_;
  wire::ResultStream result_;
  wire::IsalInflater inflater_;
};

}  // namespace tarko::remote
