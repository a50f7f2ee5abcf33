/*
 * Picks the zlib level by size: 65536 bytes take configuredLevel, 65535 the default.
 */
#include "answer_compression.h"

namespace tarko::datacenter {

int AnswerCompressionLevel(size_t plainBytes, int configuredLevel) {
  return plainBytes >= kFastCompressionFromBytes ? configuredLevel : kDefaultZlibLevel;
}

}  // namespace tarko::datacenter
