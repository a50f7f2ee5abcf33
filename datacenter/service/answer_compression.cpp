/*
 * Picks a compressor by answer size and settings, then runs the whole body through it in one Feed
 * and the closing Finish.
 */
#include "datacenter/service/answer_compression.h"

#include "datacenter/service/isal_deflater.h"
#include "wire/zlib_deflater.h"

namespace tarko::datacenter {

std::unique_ptr<wire::BodyDeflater> AnswerDeflater(size_t plainBytes,
                                                   const GatewaySettings& settings) {
  // Below 65536 bytes the configured compressor and level are ignored.
  if (plainBytes < kFastCompressionFromBytes)
    return std::make_unique<wire::ZlibDeflater>(kDefaultZlibLevel);
  if (settings.answerCompressor == kAnswerCompressorZlib)
    return std::make_unique<wire::ZlibDeflater>(settings.answerCompressionLevel);
  return std::make_unique<IsalDeflater>(kIsalLevel);
}

std::string CompressAnswer(std::string_view plain, const GatewaySettings& settings) {
  const std::unique_ptr<wire::BodyDeflater> deflater = AnswerDeflater(plain.size(), settings);
  std::string body;
  // A starting guess, not a limit: 300000 plain bytes reserve 100064.
  body.reserve(plain.size() / 3 + 64);
  deflater->Feed(plain, body);
  deflater->Finish(body);
  return body;
}

}  // namespace tarko::datacenter
