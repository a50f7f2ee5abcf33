// The dataset text parsed in pieces gives the packet the whole text gives, wherever the pieces
// are cut (inside the length prefix, between the two digits of a byte, in a line break, at the
// closing brace), and its faults show as they do for the whole text.
#include "dataaccess/packet/dataset_text_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/packet/dataset_text_stream.h"
#include "random_packet.h"

namespace tarko::packet {
namespace {

std::string Parsed(std::string_view text, const std::vector<size_t>& cuts, bool lengthKnown) {
  DatasetTextParser parser(lengthKnown ? text.size() : 0);
  size_t at = 0;
  for (size_t cut : cuts) {
    parser.Feed(text.substr(at, cut - at));
    at = cut;
  }
  parser.Feed(text.substr(at));
  return EncodeDataPacket(parser.Finish().packet);
}

std::string InPiecesOf(std::string_view text, size_t piece, bool lengthKnown) {
  std::vector<size_t> cuts;
  for (size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
  return Parsed(text, cuts, lengthKnown);
}

// The message of the PacketError the text fails with in pieces of `piece` bytes; "" when none.
std::string Failure(std::string_view text, size_t piece, bool lengthKnown) {
  try {
    InPiecesOf(text, piece, lengthKnown);
  } catch (const PacketError& e) {
    return e.what();
  }
  return "";
}

std::string Without(std::string text, std::string_view what) {
  for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

// Every digit of Data on a line of its own, so no two digits of a byte are next to each other.
std::string DigitPerLine(const std::string& text) {
  const size_t open = kStreamedTextOpening.size();
  const size_t close = text.find('}');
  std::string out = text.substr(0, open);
  for (char c : Without(text.substr(open, close - open), "\r\n    ")) {
    out += "\r\n ";
    out += c;
  }
  return out + text.substr(close);
}

class DatasetTextParserTest : public ::testing::Test {
 protected:
  testing::RandomValues rnd_{5150};
  const DataPacket packet_ = rnd_.packet(6);
  const std::string bytes_ = EncodeDataPacket(packet_);
  const std::string text_ = PacketToDatasetText(packet_);
};

TEST_F(DatasetTextParserTest, EveryCutGivesTheWholeTextsPacket) {
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "length known" : "length not known");
    for (size_t cut = 0; cut <= text_.size(); ++cut) ASSERT_EQ(Parsed(text_, {cut}, known), bytes_);
    for (size_t cut = 1; cut + 1 < text_.size(); ++cut)
      ASSERT_EQ(Parsed(text_, {cut - 1, cut, cut + 1}, known), bytes_) << cut;
  }
}

TEST_F(DatasetTextParserTest, OtherLayoutsOfTheDigitsInAnyPieceSize) {
  std::string lower = text_;
  for (size_t i = kStreamedTextOpening.size(); i < lower.find('}'); ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"as written", text_},
      {"one long line", Without(text_, "\r\n    ")},
      {"a digit per line", DigitPerLine(text_)},
      {"lower case", lower},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(DatasetTextToPacket(c.text).packet.rowCount(), packet_.rowCount());
    for (size_t piece : {1u, 2u, 3u, 63u, 64u, 65u, 70u, 71u, 4096u})
      for (bool known : {true, false})
        ASSERT_EQ(InPiecesOf(c.text, piece, known), bytes_) << piece << (known ? " known" : "");
  }
}

TEST_F(DatasetTextParserTest, FaultsShowInAnyPieceSize) {
  const size_t open = kStreamedTextOpening.size();
  const size_t close = text_.find('}');
  std::string longer = text_;  // one byte more than the prefix says
  longer.insert(close, "00");
  std::string shorter = text_;  // one byte less
  shorter.erase(close - 2, 2);
  std::string odd = text_;
  odd.erase(close - 1, 1);
  std::string notHex = text_;
  notHex[close - 40] = 'G';
  std::string huge = text_;  // a prefix of 4 GiB in a short text
  huge.replace(open + 6, 8, "FFFFFFFF");
  const char* const kLength = "Dataset text: Data length prefix does not match its size";
  const struct {
    const char* what;
    std::string text;
    const char* failure;
  } cases[] = {
      {"more bytes than the prefix says", longer, kLength},
      {"fewer bytes than the prefix says", shorter, kLength},
      {"a prefix larger than the text", huge, kLength},
      {"odd number of digits", odd,
       "Dataset text: odd number of hexadecimal digits in binary data"},
      {"not a digit", notHex, "Dataset text: hexadecimal digit expected in binary data"},
      {"ends inside Data", text_.substr(0, close - 10),
       "Dataset text: the text ends inside the Data value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {1u, 2u, 3u, 64u, 70u, 1u << 20})
      for (bool known : {true, false})
        EXPECT_EQ(Failure(c.text, piece, known), c.failure) << piece << (known ? " known" : "");
  }
}

TEST_F(DatasetTextParserTest, EveryCharacterNextToTheDigitsIsRefused) {
  const size_t at = text_.find('}') - 40;  // inside a line, amid digits decoded together
  for (char bad : {'/', ':', '@', 'G', '`', 'g', '\0', '\x80', '\xB0', '\xFF'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(bad)));
    std::string text = text_;
    text[at] = bad;
    for (size_t piece : {1u, 64u, 1u << 20})
      EXPECT_EQ(Failure(text, piece, true),
                "Dataset text: hexadecimal digit expected in binary data");
  }
}

TEST_F(DatasetTextParserTest, TooManyBytesFailBeforeTheTextEnds) {
  std::string longer = text_;
  longer.insert(longer.find('}'), "00");
  DatasetTextParser parser(longer.size());
  EXPECT_THROW(parser.Feed(std::string_view(longer).substr(0, longer.find('}'))), PacketError);
}

}  // namespace
}  // namespace tarko::packet
