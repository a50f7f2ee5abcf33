// ResultStream: DecodeResult fed in pieces. A string result's text is handed on as it arrives
// (to be parsed while the rest is still on its way); any other result is gathered and decoded
// whole. Same checks and messages as DecodeResult.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "wire/call_codec.h"

namespace tarko::wire {

class ResultStream {
 public:
  // `textBytes`: the declared length of a string result's text, before its first piece.
  using TextStart = std::function<void(size_t textBytes)>;
  using TextSink = std::function<void(std::string_view piece)>;

  ResultStream(const WireLimits& limits, TextStart onStart, TextSink onText);

  void Feed(std::string_view plain);
  // The result once every byte was fed. For a string result whose text went to the sink, a
  // String with an empty text; TextWasStreamed() tells which.
  WireValue Finish();
  bool TextWasStreamed() const { return streaming_; }

 private:
  WireLimits limits_;
  TextStart onStart_;
  TextSink onText_;
  std::string head_;  // the bytes before the text, or a whole result of another kind
  bool decided_ = false;
  bool streaming_ = false;
  size_t left_ = 0;  // of the streamed text
};

}  // namespace tarko::wire
