// A read's answer decoded while it arrives gives what the whole-body path gives (the same packet,
// the same result of any other kind), for any piece size; and an answer cut short or damaged
// anywhere fails with an error, never with rows.
#include "dataaccess/remote/rows_answer_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "../packet/random_packet.h"
#include "dataaccess/packet/dataset_text_stream.h"
#include "wire/wire_error.h"
#include "wire/zlib_body.h"

namespace tarko::remote {
namespace {

using wire::WireValue;

// Checks the streaming decoder against the whole-text parser: a random packet is turned into
// dataset text, framed as a result and compressed, then fed to the decoder in pieces. Good bodies
// must decode to the same packet bytes and command text. Bad ones go through Failure, which turns
// the exception into text so that a test can tell which layer refused the body.
std::string Body(const WireValue& result) {
  return wire::CompressBody(wire::EncodeResult(result), 1);
}

RowsAnswer Decode(std::string_view body, size_t pieceBytes, const wire::WireLimits& limits = {}) {
  RowsAnswerDecoder decoder(limits);
  // substr clamps the last piece, so pieceBytes need not divide the body; it must not be zero, or
  // the loop would never advance. An empty body feeds nothing and leaves the verdict to Finish.
  for (size_t at = 0; at < body.size(); at += pieceBytes) decoder.Feed(body.substr(at, pieceBytes));
  return decoder.Finish();
}

// The decoded answer fails, with which exception type (empty: it succeeded) and its message.
std::string Failure(std::string_view body, size_t pieceBytes = 1000) {
  // Only the two expected exception types are caught; another type escapes and fails the test.
  try {
    Decode(body, pieceBytes);
  } catch (const wire::WireError& e) {
    return std::string("wire: ") + e.what();
  } catch (const packet::PacketError& e) {
    return std::string("packet: ") + e.what();
  }
  return {};
}

class RowsAnswerDecoderTest : public ::testing::Test {
 protected:
  // Members are initialised in the order declared, and each is built from the one above it, so
  // this order must stay.
  packet::testing::RandomValues rnd_{9090};
  const packet::DataPacket packet_ = rnd_.packet(300);
  const std::string text_ = packet::PacketToDatasetText(packet_);
  const std::string body_ = Body(WireValue::String(text_));
};

TEST_F(RowsAnswerDecoderTest, RowsAreTheWholeTextsPacketForAnyPieceSize) {
  for (size_t piece : {1u, 7u, 4096u, 1u << 20}) {
    SCOPED_TRACE(piece);
    const RowsAnswer answer = Decode(body_, piece);
    EXPECT_EQ(answer.value.kind, wire::ValueKind::String);
    ASSERT_TRUE(answer.rows.has_value());
    EXPECT_EQ(packet::EncodeDataPacket(answer.rows->packet), packet::EncodeDataPacket(packet_));
    EXPECT_EQ(answer.rows->commandText, "");
  }
}

TEST_F(RowsAnswerDecoderTest, OtherTextFormsAndOtherResultsAsTheWholePathGivesThem) {
  // A command text before Data, lower-case hex, other line breaks, "END": parsed like the
  // whole text is.
  std::string lower = text_;
  // The opening and the last 8 characters keep their case; only what lies between is lowered.
  for (size_t i = packet::kStreamedTextOpening.size(); i < lower.size() - 8; ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  std::string unbroken = text_;
  // Each pass removes one line break with its four spaces of indent, 6 characters, until none is
  // left.
  for (size_t at; (at = unbroken.find("\r\n    ")) != std::string::npos;) unbroken.erase(at, 6);
  std::string shouted = text_.substr(0, text_.size() - 5) + "END\r\n";
  for (const std::string& text :
       {packet::PacketToDatasetText(packet_, "select * from visit"), lower, unbroken, shouted}) {
    const packet::DatasetTextContent whole = packet::DatasetTextToPacket(text);
    const RowsAnswer answer = Decode(Body(WireValue::String(text)), 333);
    ASSERT_TRUE(answer.rows.has_value());
    EXPECT_EQ(packet::EncodeDataPacket(answer.rows->packet),
              packet::EncodeDataPacket(whole.packet));
    EXPECT_EQ(answer.rows->commandText, whole.commandText);
  }
  // For these kinds the result itself is in value and rows stays unset.
  for (const WireValue& v :
       {WireValue::Exception("no such table"), WireValue::Null(), WireValue::Integer(7)}) {
    const RowsAnswer answer = Decode(Body(v), 3);
    EXPECT_EQ(answer.value, v);
    EXPECT_FALSE(answer.rows.has_value());
  }
}

TEST_F(RowsAnswerDecoderTest, AnAnswerCutShortFails) {
  // Cut 0 feeds nothing, 1 and 2 stop within or just after zlib's two-byte header, and size - 1
  // lacks only the last checksum byte. All must give the same message, so a cut is never reported
  // as a parse error.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{40}, body_.size() / 2,
                     body_.size() - 5, body_.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Failure(body_.substr(0, cut)), "wire: Body decompression failed: truncated stream");
  }
}

TEST_F(RowsAnswerDecoderTest, DamagedBytesFail) {
  for (size_t at : {size_t{0}, size_t{1}, size_t{9}, body_.size() / 3, body_.size() / 2,
                    body_.size() - 6, body_.size() - 1}) {
    SCOPED_TRACE(at);
    std::string damaged = body_;
    // XOR with a nonzero mask changes the byte whatever it held.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    // zlib's check catches it, or the text the damage produced fails to parse first.
    EXPECT_NE(Failure(damaged), "");
  }
  EXPECT_EQ(Failure(body_ + "x"),
            "wire: Body decompression failed: trailing bytes after the stream");
}

TEST_F(RowsAnswerDecoderTest, AFramingOrTextThatDoesNotAddUpFails) {
  const std::string head = wire::EncodeStringResultHead(text_.size());
  // Declares one byte less than the text has. With a 1000-byte text, the case below that adds "x"
  // declares 999 bytes and sends 1001.
  const std::string shortHead = wire::EncodeStringResultHead(text_.size() - 1);
  std::string wrongPrefix = text_;
  wrongPrefix[packet::kStreamedTextOpening.size() + 6] = '9';  // Data's length prefix
  const struct {
    const char* what;
    std::string plain;
    const char* failure;  // start of the message
  } cases[] = {
      {"text shorter than its framing", head + text_.substr(0, text_.size() - 1), "wire: "},
      {"bytes after the text", shortHead + text_ + "x", "wire: "},
      {"text cut inside Data", wire::EncodeStringResultHead(200) + text_.substr(0, 200),
       "packet: Dataset text: Data length prefix does not match its size"},
      {"no object end",
       wire::EncodeStringResultHead(text_.size() - 8) + text_.substr(0, text_.size() - 8),
       "packet: Dataset text: the text ends inside the Data value"},
      {"not a hex digit",
       wire::EncodeStringResultHead(text_.size()) + text_.substr(0, 60) + "G" + text_.substr(61),
       "packet: Dataset text: hexadecimal digit expected"},
      {"length prefix", head + wrongPrefix,
       "packet: Dataset text: Data length prefix does not match its size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The damaged plain bytes are compressed properly, so inflating succeeds and the failure comes
    // from the framing or the text.
    const std::string failure = Failure(wire::CompressBody(c.plain, 1));
    EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
  }
}

TEST_F(RowsAnswerDecoderTest, TheLimitHoldsWhileInflating) {
  wire::WireLimits limits;
  // The limit counts inflated bytes: the text alone is about twice what is allowed here, however
  // small its compressed body.
  limits.maxBodyBytes = text_.size() / 2;
  EXPECT_THROW(Decode(body_, 4096, limits), wire::WireError);
}

}  // namespace
}  // namespace tarko::remote
