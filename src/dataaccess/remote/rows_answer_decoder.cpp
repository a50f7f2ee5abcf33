/*
 * Links three stages by callbacks: the inflater pushes plain bytes into the result stream, which
 * pushes text pieces into the parser.
 */
#include "dataaccess/remote/rows_answer_decoder.h"

namespace tarko::remote {

// The lambdas capture this, so the object must keep its address; parser_ exists only once a text
// was announced.
RowsAnswerDecoder::RowsAnswerDecoder(const wire::WireLimits& limits)
    : result_(
          limits, [this](size_t textBytes) { parser_.emplace(textBytes); },
          [this](std::string_view piece) { parser_->Feed(piece); }),
      inflater_(limits.maxBodyBytes, [this](std::string_view plain) { result_.Feed(plain); }) {}

void RowsAnswerDecoder::Feed(std::string_view compressed) {
  inflater_.Feed(compressed);
}

RowsAnswer RowsAnswerDecoder::Finish() {
  // Must come first: a cut stream throws here, before any rows are taken.
  inflater_.Finish();
  RowsAnswer out;
  out.value = result_.Finish();
  if (result_.TextWasStreamed()) out.rows = parser_->Finish();
  return out;
}

}  // namespace tarko::remote
