// The zlib level of an answer body. Large answers are compressed for throughput: at level 1 zlib
// takes about a third of the default level's time for a body about a third larger, and on a
// datacenter link the gateway's CPU, not the bytes, was what a large read waited for. Small
// answers keep the default level: their time is negligible either way.
#pragma once

#include <cstddef>

namespace tarko::datacenter {

inline constexpr size_t kFastCompressionFromBytes = 64u << 10;
inline constexpr int kDefaultZlibLevel = -1;

// `configuredLevel` (units.answer_compression_level) for a body of at least
// kFastCompressionFromBytes, the default level below.
int AnswerCompressionLevel(size_t plainBytes, int configuredLevel);

}  // namespace tarko::datacenter
