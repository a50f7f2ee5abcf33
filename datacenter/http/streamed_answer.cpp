#include "datacenter/http/streamed_answer.h"

#include "datacenter/service/answer_compression.h"
#include "wire/call_codec.h"

namespace tarko::datacenter {
namespace {

// Text per piece: large enough for zlib to work in long runs, small beside any answer cap.
constexpr size_t kPieceBytes = 256u << 10;

}  // namespace

StreamedAnswer::StreamedAnswer(GatewayService::RowsAnswer rows, const GatewaySettings& settings)
    : rows_(std::move(rows)),
      text_(rows_.packet),
      deflater_(AnswerDeflater(text_.size(), settings)),
      plain_(wire::EncodeStringResultHead(text_.size())) {}

bool StreamedAnswer::Next(std::string& out) {
  if (done_) return false;
  const bool more = text_.Next(plain_, kPieceBytes);
  deflater_->Feed(plain_, out);
  plain_.clear();
  if (more) return true;
  deflater_->Finish(out);
  done_ = true;
  return false;
}

}  // namespace tarko::datacenter
