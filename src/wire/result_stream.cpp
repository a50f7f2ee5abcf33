#include "wire/result_stream.h"

#include <algorithm>

#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

// The head of a string result: magic, kind and the text's length (EncodeStringResultHead).
const size_t kHeadBytes = EncodeStringResultHead(0).size();
const size_t kLengthAt = kHeadBytes - 4;

// DecodeResult's own refusal of `bytes`, for a fault found in pieces.
[[noreturn]] void Refuse(std::string_view bytes, const WireLimits& limits) {
  DecodeResult(bytes, limits);
  throw WireError("Remote result: malformed");
}

}  // namespace

ResultStream::ResultStream(const WireLimits& limits, TextStart onStart, TextSink onText)
    : limits_(limits), onStart_(std::move(onStart)), onText_(std::move(onText)) {}

void ResultStream::Feed(std::string_view plain) {
  if (!decided_) {
    const size_t take = std::min(plain.size(), kHeadBytes - std::min(kHeadBytes, head_.size()));
    head_.append(plain.substr(0, take));
    plain.remove_prefix(take);
    if (head_.size() < kHeadBytes) return;
    decided_ = true;
    streaming_ = std::string_view(head_).substr(0, kLengthAt) ==
                 std::string_view(EncodeStringResultHead(0)).substr(0, kLengthAt);
    if (streaming_) {
      for (size_t i = 0; i < 4; ++i)
        left_ |= static_cast<size_t>(static_cast<uint8_t>(head_[kLengthAt + i])) << (8 * i);
      // A text over the limit gets DecodeResult's own refusal.
      if (left_ > limits_.maxBodyBytes) Refuse(head_, limits_);
      onStart_(left_);
    }
  }
  if (!streaming_) {
    if (head_.size() + plain.size() > limits_.maxBodyBytes)
      throw WireError("Remote result: message too large");
    head_.append(plain);
    return;
  }
  if (plain.size() > left_) {
    // Bytes after the text: DecodeResult's message for a result followed by more.
    Refuse(EncodeStringResultHead(0) + std::string(plain.substr(left_)), limits_);
  }
  left_ -= plain.size();
  if (!plain.empty()) onText_(plain);
}

WireValue ResultStream::Finish() {
  if (!streaming_) return DecodeResult(std::move(head_), limits_);
  // A text cut short: DecodeResult's message for the head without all its text.
  if (left_ != 0) Refuse(head_, limits_);
  return WireValue::String(std::string());
}

}  // namespace tarko::wire
