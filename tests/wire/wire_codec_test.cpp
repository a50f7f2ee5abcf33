/*
 * Writes values with each encoder and reads them back with its decoder: binary calls and results,
 * zlib bodies, Latin-1 text and DataSnap JSON. Some layouts are also fixed byte by byte, because a
 * round trip alone would not notice both sides changing together. Truncated, malformed or
 * oversized input has to end in WireError. A string of all 256 byte values runs through several
 * tests, so NULs, quotes and bytes above 0x7F are covered.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "wire/call_codec.h"
#include "wire/datasnap_json.h"
#include "wire/latin1.h"
#include "wire/wire_error.h"
#include "wire/zlib_body.h"

namespace tarko::wire {
namespace {

std::string AllBytes() {
  std::string s;
  // The counter is an int because an 8-bit one would never reach 256.
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(WireCodec, CallRoundTripKeepsEveryKindAndRawBytes) {
  RemoteCall call;
  call.name = "UpdateCDSDB";
  // The quoted bytes in the sql value are not valid UTF-8, so a codec that converted text would
  // change them. The negative number needs more than 32 bits, which catches a narrowed integer.
  call.Add("hcode", WireValue::String("10669"))
      .Add("sql", WireValue::String("select * from t where n='\xca\xc1\xb7\xc3'"))
      .Add("mydata", WireValue::String(AllBytes()))
      .Add("version", WireValue::Integer(9))
      .Add("neg", WireValue::Integer(-1234567890123LL))
      .Add("flag", WireValue::Boolean(true))
      .Add("nothing", WireValue::Null())
      .Add("err", WireValue::Exception("boom"));
  const RemoteCall back = DecodeCall(EncodeCall(call));
  EXPECT_EQ(back.name, call.name);
  EXPECT_EQ(back.params, call.params);
  // ASSERT rather than EXPECT: the next line dereferences the pointer, so the test has to stop
  // here when it is null.
  ASSERT_NE(back.Find("mydata"), nullptr);
  EXPECT_EQ(back.Find("mydata")->text, AllBytes());
  EXPECT_EQ(back.Find("absent"), nullptr);
}

TEST(WireCodec, ResultRoundTrip) {
  for (const WireValue& v :
       {WireValue::Null(), WireValue::String(AllBytes()), WireValue::Integer(INT64_MIN),
        WireValue::Boolean(false), WireValue::Exception("Table 'x' doesn't exist")}) {
    EXPECT_EQ(DecodeResult(EncodeResult(v)), v) << KindName(v.kind);
  }
}

// A result decoded from a buffer it may take over reads as one decoded from a view, malformed
// ones included (a string whose length does not match the rest).
TEST(WireCodec, ResultFromAnOwnedBufferDecodesAsFromAView) {
  const std::string text = EncodeResult(WireValue::String("abc"));
  for (const std::string& bytes :
       {text, EncodeResult(WireValue::String("")), EncodeResult(WireValue::Integer(7)),
        EncodeResult(WireValue::Exception("no")), text + "x", text.substr(0, text.size() - 1),
        std::string("TRR1\x01\x03\0\0", 8)}) {
    // Decoding may take this buffer over, so it works on a copy and leaves the original for the
    // view.
    std::string owned = bytes;
    try {
      // The view is decoded first. If that throws, the copy has not been moved from yet, and the
      // catch branch can decode the same bytes.
      const WireValue fromView = DecodeResult(std::string_view(bytes));
      EXPECT_EQ(DecodeResult(std::move(owned)), fromView);
    } catch (const WireError&) {
      EXPECT_THROW(DecodeResult(std::move(owned)), WireError);
    }
  }
}

TEST(WireCodec, ResultLayoutIsLittleEndian) {
  // Four bytes of magic, kind 1, a four-byte length and two letters make 11 bytes. The size is
  // passed explicitly because the literal holds NULs, at which a plain C string would end.
  EXPECT_EQ(EncodeResult(WireValue::String("ab")), std::string("TRR1\x01\x02\0\0\0ab", 11));
  // Kind 2 is followed by eight bytes, lowest first: 0x0102 is written as 02 01 and six zeros, so
  // 4 + 1 + 8 = 13.
  EXPECT_EQ(EncodeResult(WireValue::Integer(0x0102)),
            std::string("TRR1\x02\x02\x01\0\0\0\0\0\0", 13));
}

TEST(WireCodec, MalformedMessagesAreErrorsNotCrashes) {
  const std::string good = EncodeCall(RemoteCall{"GetCDS", {{"sql", WireValue::String("x")}}});
  // Every truncation of a valid message fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_THROW(DecodeCall(good.substr(0, n)), WireError) << n;
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong magic", "XXXX" + good.substr(4)},
      {"trailing byte", good + "!"},
      {"unknown kind", std::string("TRR1\x09", 5)},
      {"bad boolean", std::string("TRR1\x03\x02", 6)},
      {"length past end", std::string("TRR1\x01\xff\xff\xff\x7f", 9)},
      {"result as call", EncodeResult(WireValue::Null())},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(DecodeCall(c.bytes), WireError) << c.what;
  }
  EXPECT_THROW(DecodeResult(good), WireError);
}

TEST(WireCodec, CorruptedBytesNeverCrashTheDecoders) {
  RemoteCall call{"UpdateCDSDB", {}};
  call.Add("sql", WireValue::String("select * from t"))
      .Add("mydata", WireValue::String(AllBytes()));
  const std::string plain = EncodeCall(call);
  const std::string body = CompressBody(plain);
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 gen(42);
  for (int i = 0; i < 2000; ++i) {
    std::string p = plain;
    std::string z = body;
    // Up to three bytes change, and a new byte may equal the old one, so some inputs still decode.
    // That is why no outcome is checked: a value and a WireError both pass, while another
    // exception fails the test.
    for (int k = 0; k < 3; ++k) {
      p[gen() % p.size()] = static_cast<char>(gen());
      z[gen() % z.size()] = static_cast<char>(gen());
    }
    try {
      DecodeCall(p);
    } catch (const WireError&) {
    }
    try {
      // The limit of 1 MiB keeps a damaged body from inflating without bound.
      DecodeCall(DecompressBody(z, 1 << 20));
    } catch (const WireError&) {
    }
  }
}

TEST(WireCodec, LimitsAreEnforced) {
  WireLimits tight;
  tight.maxParams = 1;
  tight.maxNameBytes = 4;
  // The name F fits the limit of 4, so the refusal comes from having two parameters where one is
  // allowed. TooLong has no parameters but seven letters.
  RemoteCall two{"F", {{"a", WireValue::Null()}, {"b", WireValue::Null()}}};
  EXPECT_THROW(DecodeCall(EncodeCall(two), tight), WireError);
  EXPECT_THROW(DecodeCall(EncodeCall(RemoteCall{"TooLong", {}}), tight), WireError);
  tight.maxBodyBytes = 8;
  EXPECT_THROW(DecodeResult(EncodeResult(WireValue::String("0123456789")), tight), WireError);
}

TEST(WireBody, RoundTripAndZlibContainer) {
  const std::string plain = AllBytes() + std::string(200000, 'a');
  const std::string z = CompressBody(plain);
  ASSERT_GE(z.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);
  // The limit is exactly the plain size, so a body that just reaches it is accepted. The next line
  // does the same with an empty body and a limit of 0.
  EXPECT_EQ(DecompressBody(z, plain.size()), plain);
  EXPECT_EQ(DecompressBody(CompressBody(""), 0), "");
}

TEST(WireBody, CorruptTruncatedOversizedAndTrailingAreRefused) {
  const std::string z = CompressBody(std::string(100000, 'x'));
  EXPECT_THROW(DecompressBody("", 100), WireError);
  EXPECT_THROW(DecompressBody(z.substr(0, z.size() / 2), 1 << 20), WireError);
  // A zlib stream ends with a four-byte checksum. Losing its last byte leaves the data whole but
  // the stream unfinished, and that must be refused too.
  EXPECT_THROW(DecompressBody(z.substr(0, z.size() - 1), 1 << 20), WireError);
  EXPECT_THROW(DecompressBody("not zlib at all", 1 << 20), WireError);
  // The body inflates to 100000 bytes, one more than allowed here.
  EXPECT_THROW(DecompressBody(z, 99999), WireError);
  EXPECT_THROW(DecompressBody(z + "x", 1 << 20), WireError);
}

TEST(WireLatin1, EveryByteSurvivesAndWideCharactersAreRefused) {
  const std::string utf8 = BytesToLatin1Utf8(AllBytes());
  EXPECT_EQ(Latin1Utf8ToBytes(utf8), AllBytes());
  EXPECT_EQ(BytesToLatin1Utf8("\xca"), "\xc3\x8a");            // byte 0xCA is U+00CA
  EXPECT_THROW(Latin1Utf8ToBytes("\xe0\xb8\xaa"), WireError);  // U+0E2A, a real Thai letter
  EXPECT_THROW(Latin1Utf8ToBytes("\xc3"), WireError);
  // 0xC3 opens a two-byte sequence, and 0x41 is not a continuation byte. The line above ends right
  // after the opening byte.
  EXPECT_THROW(Latin1Utf8ToBytes("\xc3\x41"), WireError);
}

TEST(WireDataSnapJson, ParametersAndResults) {
  const std::vector<std::string> params = {"dw_10669", AllBytes()};
  EXPECT_EQ(DecodeDataSnapParams(EncodeDataSnapParams(params)), params);
  EXPECT_EQ(EncodeDataSnapParams({"a"}), R"({"_parameters":["a"]})");
  for (const WireValue& v : {WireValue::String(AllBytes()), WireValue::Integer(42),
                             WireValue::Boolean(true), WireValue::Null()}) {
    EXPECT_EQ(DecodeDataSnapResult(EncodeDataSnapResult(v)), v);
  }
  EXPECT_EQ(DecodeDataSnapError(EncodeDataSnapError("bad \xca")), "bad \xca");
  // Text that is not JSON, such as a web server's error page, comes back as it is, so the message
  // is kept instead of being replaced by a parse error.
  EXPECT_EQ(DecodeDataSnapError("<html>oops"), "<html>oops");
  EXPECT_THROW(DecodeDataSnapResult(R"({"result":[]})"), WireError);
  EXPECT_THROW(DecodeDataSnapResult("{"), WireError);
  // Parameters have to be JSON strings; a number is refused, not converted.
  EXPECT_THROW(DecodeDataSnapParams(R"({"_parameters":[1]})"), WireError);
}

}  // namespace
}  // namespace tarko::wire
