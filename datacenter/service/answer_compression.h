// How answer bodies are compressed. Large answers are compressed for throughput: on a datacenter
// link the gateway's CPU, not the bytes, was what a large read waited for. By default they go
// through ISA-L (about four times as fast as zlib at level 1 on the dataset texts, for a body no
// larger); `units.answer_compressor = zlib` keeps zlib at `units.answer_compression_level`.
// Small answers keep zlib's default level: their time is negligible either way. Every zlib
// decoder reads all of these alike.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "datacenter/core/gateway_settings.h"
#include "wire/body_deflater.h"

namespace tarko::datacenter {

inline constexpr size_t kFastCompressionFromBytes = 64u << 10;
inline constexpr int kDefaultZlibLevel = -1;
inline constexpr int kIsalLevel = 1;

// The deflater for an answer of `plainBytes` bytes under the gateway's settings.
std::unique_ptr<wire::BodyDeflater> AnswerDeflater(size_t plainBytes,
                                                   const GatewaySettings& settings);
// A whole answer body compressed by that deflater.
std::string CompressAnswer(std::string_view plain, const GatewaySettings& settings);

}  // namespace tarko::datacenter
