// Large answers: the compressed answer written in pieces inflates to exactly the framed result
// the whole-text path sends, and the gate bounds how many are held at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/field_builders.h"
#include "datacenter/http/streamed_answer.h"
#include "datacenter/service/answer_compression.h"
#include "datacenter/service/large_answer_gate.h"
#include "wire/call_codec.h"
#include "wire/zlib_body.h"

namespace tarko::datacenter {
namespace {

packet::DataPacket Rows(size_t count) {
  packet::DataPacket p;
  p.fields = {packet::MakeIntField("id", 4), packet::MakeStringField("name", 60)};
  for (size_t i = 0; i < count; ++i) {
    packet::RowWriter w = p.appendRow();
    w.set(static_cast<int64_t>(i));
    if (i % 5 == 0) {
      w.setNull();
    } else {
      w.set(std::string("\xca\xc7\xd1\xca\xb4\xd5 ") + std::to_string(i * 7919));
    }
    w.finish();
  }
  return p;
}

TEST(StreamedAnswerTest, InflatesToTheWholeFramedResult) {
  // Empty, one piece, many pieces (256 KiB of text each).
  for (size_t count : {0u, 3u, 40000u}) {
    SCOPED_TRACE(count);
    const std::string expected =
        wire::EncodeResult(wire::WireValue::String(packet::PacketToDatasetText(Rows(count))));
    // Both compressors of large answers; zlib at two levels.
    for (const auto& [compressor, level] : {std::pair{kAnswerCompressorIsal, 1},
                                            {kAnswerCompressorZlib, 1},
                                            {kAnswerCompressorZlib, 6}}) {
      SCOPED_TRACE(std::string(compressor) + " " + std::to_string(level));
      GatewaySettings settings;
      settings.answerCompressor = compressor;
      settings.answerCompressionLevel = level;
      StreamedAnswer answer({packet::AsBlockedPacket(Rows(count)), nullptr}, settings);
      std::string body;
      size_t calls = 0;
      while (answer.Next(body)) ++calls;
      EXPECT_FALSE(answer.Next(body));
      ASSERT_EQ(wire::DecompressBody(body, expected.size()), expected);
      if (count == 40000) {
        EXPECT_GT(calls, 3u);
      }
    }
  }
}

// Whole answers of every size inflate to what was compressed, with either compressor; a body
// fed in pieces is the same stream as one fed whole.
TEST(AnswerCompressionTest, EveryBodyInflatesToItsText) {
  std::string big;
  for (int i = 0; big.size() < 3 * kFastCompressionFromBytes; ++i)
    big += "40A1" + std::to_string(i * 7919) + (i % 3 ? "\xca\xc7" : "") + "\n";
  for (const char* compressor : {kAnswerCompressorIsal, kAnswerCompressorZlib}) {
    SCOPED_TRACE(compressor);
    GatewaySettings settings;
    settings.answerCompressor = compressor;
    for (const std::string& plain : {std::string(), std::string("short"), big}) {
      const std::string body = CompressAnswer(plain, settings);
      EXPECT_EQ(wire::DecompressBody(body, plain.size()), plain);
    }
    std::string pieces;
    const auto deflater = AnswerDeflater(big.size(), settings);
    for (size_t at = 0; at < big.size(); at += 1000)
      deflater->Feed(std::string_view(big).substr(at, 1000), pieces);
    deflater->Finish(pieces);
    EXPECT_EQ(wire::DecompressBody(pieces, big.size()), big);
  }
}

TEST(AnswerCompressionTest, TheCompressorSettingTakesOnlyKnownNames) {
  GatewaySettings settings;
  EXPECT_EQ(settings.answerCompressor, kAnswerCompressorIsal);
  ::setenv("TARKO_DC_UNITS_ANSWER_COMPRESSOR", "zlib", 1);
  EXPECT_EQ(LoadGatewaySettings("").answerCompressor, kAnswerCompressorZlib);
  ::setenv("TARKO_DC_UNITS_ANSWER_COMPRESSOR", "lz4", 1);
  EXPECT_THROW(LoadGatewaySettings(""), SettingsError);
  ::unsetenv("TARKO_DC_UNITS_ANSWER_COMPRESSOR");
}

TEST(LargeAnswerGateTest, SlotsAreBoundedAndGivenBack) {
  LargeAnswerGate gate(2, std::chrono::milliseconds(0));
  auto first = gate.Enter();
  {
    auto second = gate.Enter();
    EXPECT_EQ(gate.InUse(), 2);
    try {
      gate.Enter();
      FAIL() << "a third large answer was let in";
    } catch (const GatewayBusyError& e) {
      EXPECT_NE(std::string(e.what()).find("busy"), std::string::npos);
    }
  }
  EXPECT_EQ(gate.InUse(), 1);
  auto again = gate.Enter();
  EXPECT_EQ(gate.InUse(), 2);
}

TEST(LargeAnswerGateTest, AWaitingAnswerTakesTheSlotOnceFreed) {
  LargeAnswerGate gate(1, std::chrono::minutes(5));
  auto held = std::make_unique<std::unique_ptr<LargeAnswerGate::Slot>>(gate.Enter());
  std::thread waiter([&] { auto slot = gate.Enter(); });
  held.reset();  // the waiter may have started waiting or not: either way it gets the slot
  waiter.join();
  EXPECT_EQ(gate.InUse(), 0);
}

}  // namespace
}  // namespace tarko::datacenter
