/*
 * Checks the text form of a dataset object from both sides: the exact bytes the writer puts out,
 * and what the reader takes or refuses. A small packet of two integer fields and no rows serves as
 * the known sample, compared digit by digit when written and fed back in a looser layout when
 * read. The general conversion between object text and its binary form is checked on an object of
 * another class, where the text must come back unchanged. The last test covers the compressed
 * container, including damaged input and a limit on the output size. Bad input has to end in a
 * PacketError throughout.
 */
#include "dataaccess/packet/dataset_text.h"

#include <gtest/gtest.h>

#include "dataaccess/packet/component_stream.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::packet {
namespace {

// The packet has no rows, so its encoding is just the head: short enough to spell out as hex in
// the expected text.
DataPacket TwoIntFields() {
  DataPacket p;
  p.version = 1;
  p.fields = {MakeIntField("ID", 4), MakeIntField("Item", 4)};
  return p;
}

TEST(DatasetTextTest, WritesTheExactLayout) {
  std::string text = PacketToDatasetText(TwoIntFields(), "select * from t");
  // The first four bytes of Data are the packet's length, low byte first: 32000000 is 0x32, or 50.
  // The first line holds 32 bytes, 4 of them the prefix, and the second holds 22, so 28 + 22 = 50.
  EXPECT_EQ(text,
            "object TClientDataSet\r\n"
            "  CommandText = 'select * from t'\r\n"
            "  Data = {\r\n"
            "    320000009619E0BD010000001800000002000000000003000000320002494404\r\n"
            "    00010000000000044974656D04000100000000000000}\r\n"
            "end\r\n");
}

TEST(DatasetTextTest, LongStringsAreCutIntoPiecesWithEscapes) {
  // The writer cuts after 64 characters of the value, not of the written text: "select " is 7, the
  // quote 1 and 56 of the letters fill the piece. The other 14 letters open the next one. Quotes,
  // line breaks and 0x7F become # codes, while 0xA1 stays as it is inside the quotes.
  std::string command = "select '" + std::string(70, 'a') + "'\r\n\xA1\x7F";
  std::string text = PacketToDatasetText(TwoIntFields(), command);
  std::string expected =
      "  CommandText = \r\n"
      "    'select '#39'" +
      std::string(56, 'a') +
      "' +\r\n"
      "    '" +
      std::string(14, 'a') + "'#39#13#10'\xA1'#127\r\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(DatasetTextToPacket(text).commandText, command);
}

TEST(DatasetTextTest, ReaderAcceptsWhatOtherWritersPut) {
  std::string packetHex =
      "320000009619E0BD010000001800000002000000000003000000320002494404"
      "00010000000000044974656D04000100000000000000";
  // Differs from the writer's layout on purpose: bare line feeds, a named object, properties of
  // many kinds before Data, a blank and a line break amid the digits, and a nested object after
  // them. The reader has to step over what it does not need and still find the end.
  std::string text =
      "object cdsMain: TClientDataSet\n"
      "  Aggregates = <>\n"
      "  Params = <\n"
      "    item\n"
      "      DataType = ftInteger\n"
      "      Name = 'p1'\n"
      "      ParamType = ptInput\n"
      "      Value = -70000\n"
      "    end>\n"
      "  Options = [poAllowCommandText, poRetainServerOrder]\n"
      "  Tags = ()\n"
      "  Strings = (\n"
      "    'a'\n"
      "    'b''c')\n"
      "  Ratio = 1.5E3\n"
      "  Money = 12.34c\n"
      "  Huge = 12345678901234\n"
      "  Hexed = $FF\n"
      "  Nothing = nil\n"
      "  Active = True\n"
      "  CommandText = 'sel'#$65'ct '#3614' ' +\n"
      "     'x'#233\n"
      "  Data = {\n"
      "    " +
      packetHex.substr(0, 40) + " \r\n " + packetHex.substr(40) +
      "}\n"
      "  object Field1: TIntegerField\n"
      "    FieldName = 'ID'\n"
      "  end\n"
      "end\n";
  DatasetTextContent c = DatasetTextToPacket(text);
  EXPECT_EQ(c.packet.fieldCount(), 2u);
  // The pieces join as 'sel', #$65 which is 'e', 'ct ', #3614 which is above 255, a blank, 'x' and
  // #233, which fits in a byte as 0xE9.
  EXPECT_EQ(c.commandText, "select ? x\xE9");  // wide characters beyond 8 bits become '?'
}

TEST(DatasetTextTest, BinaryFormRoundTripsThroughTextForForeignProperties) {
  // The result is compared as a whole string, so this text has to follow the writer's own layout
  // down to blanks and line breaks. 300 does not fit in one byte and -9000000000 not in 32 bits,
  // so wider integers are covered too.
  std::string text =
      "object X: TThing\r\n"
      "  A = [a, b]\r\n"
      "  B = (\r\n"
      "    1\r\n"
      "    'two')\r\n"
      "  C = <\r\n"
      "    item\r\n"
      "      N = 300\r\n"
      "    end>\r\n"
      "  D = 2.5\r\n"
      "  E = False\r\n"
      "  F = ident\r\n"
      "  G = {}\r\n"
      "  H = #1090#1077\r\n"
      "  I = -9000000000\r\n"
      "end\r\n";
  std::string binary = ObjectTextToBinary(text);
  EXPECT_EQ(ObjectBinaryToText(binary), text);
  // A name the text form could not carry back (found by fuzzing) is refused, not garbled.
  EXPECT_THROW(ObjectBinaryToText(std::string("TPF0\x03"
                                              "A:B\x00\x00\x00",
                                              10)),
               PacketError);
  // Here the property is named "1", which cannot start a name in the text. The length 13 is passed
  // because the zero bytes would otherwise end the string, and the literal is split so that the
  // letter or digit after \x01 is not read as part of the escape.
  EXPECT_THROW(ObjectBinaryToText(std::string("TPF0\x01"
                                              "A\x00\x01"
                                              "1\x02\x05\x00\x00",
                                              13)),
               PacketError);
}

TEST(DatasetTextTest, BadTextsAreErrors) {
  const char* bad[] = {
      "",
      "object TClientDataSet\r\n",                                        // no end
      "object TClientDataSet\r\n  Data = {0}\r\nend\r\n",                 // odd hex
      "object TClientDataSet\r\n  Data = {zz}\r\nend\r\n",                // not hex
      "object TClientDataSet\r\n  CommandText = 'open\r\nend\r\n",        // open string
      "object TClientDataSet\r\nend\r\n",                                 // no Data
      "object TForm\r\n  Data = {00000000}\r\nend\r\n",                   // other class
      "object TClientDataSet\r\n  Data = {0400000001020304}\r\nend\r\n",  // not a packet
      "object TClientDataSet\r\n  Data = {05000000}\r\nend\r\n",          // prefix mismatch
      "object TClientDataSet\r\n  X = (((\r\nend\r\n",                    // open list
      "object TClientDataSet\r\n  X = 1\r\nend\r\nextra",                 // trailing text
  };
  for (const char* t : bad) EXPECT_THROW(DatasetTextToPacket(t), PacketError) << t;
  // A reader that calls itself for each nested list could run out of stack on 100000 open
  // brackets; it must stop with a PacketError instead.
  std::string deep = "object T\r\n  X = " + std::string(100000, '(') + "\r\nend\r\n";
  EXPECT_THROW(DatasetTextToPacket(deep), PacketError);
}

TEST(PacketCompressTest, ZlibContainerRoundTripAndErrors) {
  std::string text;
  // Since 251 is prime and does not divide 7919, the bytes run through all 251 values and then
  // repeat, which gives varied yet compressible data.
  for (int i = 0; i < 100000; ++i) text += static_cast<char>((i * 7919) % 251);
  std::string z = CompressPacketString(text);
  // 0x78 is the usual first byte of a zlib stream: deflate with a 32 KB window.
  EXPECT_EQ(static_cast<uint8_t>(z[0]), 0x78);
  EXPECT_EQ(DecompressPacketString(z), text);
  EXPECT_EQ(DecompressPacketString(CompressPacketString("")), "");

  std::string corrupt = z;
  corrupt[z.size() / 2] = static_cast<char>(corrupt[z.size() / 2] ^ 0x55);
  std::string badChecksum = z;
  // The last byte belongs to the checksum that closes a zlib stream, so the data itself still
  // unpacks and just the final comparison can fail.
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  // Cutting 5 bytes removes the 4-byte checksum and one byte of the data before it. Bytes left
  // over after a complete stream count as an error too.
  const std::string cases[] = {"",          z.substr(0, z.size() - 5), z.substr(0, 1), corrupt,
                               badChecksum, "not compressed at all",   z + "junk"};
  for (const auto& c : cases) {
    try {
      DecompressPacketString(c);
      ADD_FAILURE() << "no error for input of " << c.size() << " bytes";
    } catch (const PacketError& e) {
      EXPECT_NE(std::string(e.what()).find("Decompression error: "), std::string::npos);
    }
  }

  // A bounded decompression stops a small text that expands too far, and allows the exact size.
  const std::string bomb = CompressPacketString(std::string(10u << 20, 'A'));
  EXPECT_LT(bomb.size(), 20000u);
  EXPECT_THROW(DecompressPacketString(bomb, 1u << 20), PacketError);
  // The limit is inclusive: 100000 bytes pass under a limit of 100000.
  EXPECT_EQ(DecompressPacketString(z, text.size()), text);
}

}  // namespace
}  // namespace tarko::packet
