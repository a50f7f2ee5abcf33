// Framing of remote-function calls and results (before zlib). Grammar in call_codec.cpp and
// docs/protocol.md.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/wire_value.h"

namespace tarko::wire {

struct RemoteCall {
  std::string name;
  std::vector<std::pair<std::string, WireValue>> params;  // in the order they were added

  RemoteCall& Add(std::string paramName, WireValue value) {
    params.emplace_back(std::move(paramName), std::move(value));
    return *this;
  }
  // The parameter with that name (exact match), or nullptr.
  const WireValue* Find(std::string_view paramName) const;
};

// Bounds a decoder enforces before allocating anything.
struct WireLimits {
  size_t maxBodyBytes = size_t{512} << 20;  // a whole answer, decompressed
  size_t maxNameBytes = 256;                // function and parameter names
  size_t maxParams = 64;
};

std::string EncodeCall(const RemoteCall& call);
RemoteCall DecodeCall(std::string_view bytes, const WireLimits& limits = {});

std::string EncodeResult(const WireValue& result);
// The bytes of a string result before its text: EncodeResult(String(t)) is this + t, so a long
// text can be sent in pieces after it.
std::string EncodeStringResultHead(size_t textBytes);
WireValue DecodeResult(std::string_view bytes, const WireLimits& limits = {});
// The same; a string result takes over the buffer instead of copying its text (a read's answer
// can be hundreds of megabytes).
WireValue DecodeResult(std::string&& bytes, const WireLimits& limits = {});

}  // namespace tarko::wire
