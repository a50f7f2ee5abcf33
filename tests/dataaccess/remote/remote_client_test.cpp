/*
 * Checks the remote clients against a FaultProxy on loopback: a test scripts the proxy's next
 * answers, makes calls, and compares the results, the exceptions and the requests the proxy
 * recorded. No gateway stands behind the proxy, so an unscripted call would be forwarded to
 * nowhere and get a 502. The tests separate three outcomes: a value from the gateway, a refusal
 * that carries its reason, and a transport error where no usable answer came.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/dw_server_methods_client.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/rtc_client.h"
#include "dataaccess/remote/sample_packets.h"
#include "dataaccess/remote/transport_error.h"
#include "wire/cds_calls.h"
#include "wire/wire_error.h"

namespace tarko::remote {
namespace {

using testkit::FaultProxy;
using testkit::SettingsFor;
using wire::WireValue;

const std::string kThai = "\xca\xc7\xd1\xca\xb4\xd5";  // TIS-620 bytes

// The SQL becomes the second string parameter, which is why the first test looks for it in
// params[1].
wire::RemoteCall GetCall(const std::string& sql) {
  return wire::GetCDSDBCall("10669", "dw_10669", sql);
}

// GoogleTest builds a new fixture for each test, so scripts and recorded requests never carry
// over. Start() takes any free port, and the proxy's destructor stops the server.
class RemoteClientTest : public ::testing::Test {
 protected:
  void SetUp() override { port_ = proxy_.Start(); }
  FaultProxy proxy_;
  int port_ = 0;
};

TEST_F(RemoteClientTest, AnswersOfEveryKindComeBackAsSent) {
  RtcClient client(SettingsFor(port_));
  for (const WireValue& v : {WireValue::String(kThai), WireValue::Exception("no such table"),
                             WireValue::Null(), WireValue::Integer(7)}) {
    proxy_.Script({FaultProxy::Answer(v)});
    // An exception result is returned by Call() as a value like the others; it is not thrown.
    EXPECT_EQ(client.Call(GetCall("select '" + kThai + "'")), v);
  }
  const auto seen = proxy_.Requests();
  // One recorded request for each of the four values: a hidden retry would show up here as a
  // fifth.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "/CDS");
  EXPECT_EQ(seen[0].function, "GetCDSDB");
  EXPECT_EQ(seen[0].params[1], "select '" + kThai + "'");
}

TEST_F(RemoteClientTest, RequestsAreSignedWithTheSecureKey) {
  RtcClient client(SettingsFor(port_));
  proxy_.Script({FaultProxy::Answer(WireValue::Null())});
  client.Call(GetCall("select 1"));
  const auto seen = proxy_.Requests().at(0);
  // This is the key SettingsFor() puts in the credentials. The body is verified as it was sent,
  // before any decoding.
  wire::RequestVerifier verifier("k3y-0f-13-chr");
  EXPECT_NO_THROW(verifier.Verify("POST", "/CDS", seen.auth, seen.body, std::time(nullptr)));
  EXPECT_EQ(seen.auth.unit, "10669");
  // A second verifier gets the same request, so the key is the only difference between success and
  // failure.
  wire::RequestVerifier wrongKey("another-key!!");
  EXPECT_THROW(wrongKey.Verify("POST", "/CDS", seen.auth, seen.body, std::time(nullptr)),
               wire::WireError);
}

TEST_F(RemoteClientTest, FailuresWithoutAnAnswerAreTransportErrors) {
  HttpSettings s = SettingsFor(port_);
  // The slow case answers after 600 ms, three times this limit, so the client gives up first.
  s.transferTimeoutMs = 200;
  RtcClient client(s);
  const struct {
    const char* what;
    FaultProxy::Action action;
  } cases[] = {
      {"dropped mid-answer", FaultProxy::Drop()},
      {"unavailable", FaultProxy::Status(503)},
      {"slow", FaultProxy::Answer(WireValue::Null(), 600)},
  };
  for (const auto& c : cases) {
    proxy_.Script({c.action});
    EXPECT_THROW(client.Call(GetCall("select 1")), TransportError) << c.what;
  }
  // A refused caller is an answer, with the gateway's reason: no transport error to retry.
  for (int status : {401, 403}) {
    // The proxy's plain-text body must come through in the message, as in "HTTP 401: refused by
    // the test proxy".
    proxy_.Script({FaultProxy::Status(status)});
    try {
      client.Call(GetCall("select 1"));
      ADD_FAILURE() << "no error for " << status;
    } catch (const AccessRefusedError& e) {
      EXPECT_EQ(std::string(e.what()),
                "HTTP " + std::to_string(status) + ": refused by the test proxy");
    }
  }
  // With the proxy stopped nothing listens on the port, which covers a refused connection as
  // opposed to one that breaks later.
  proxy_.Stop();
  EXPECT_THROW(client.Call(GetCall("select 1")), TransportError);
  proxy_.Start(port_);  // back on the same port: the client recovers by itself
  proxy_.Script({FaultProxy::Answer(WireValue::Integer(1))});
  EXPECT_EQ(client.Call(GetCall("select 1")), WireValue::Integer(1));
}

TEST_F(RemoteClientTest, ReadsParsedWhileTheyArriveFailLikeWholeOnes) {
  HttpSettings s = SettingsFor(port_);
  s.transferTimeoutMs = 200;
  RtcClient client(s);
  const packet::DataPacket rows = testkit::SamplePacket();
  proxy_.Script({FaultProxy::Answer(WireValue::String(packet::PacketToDatasetText(rows)))});
  const RowsAnswer read = client.CallForRows(GetCall("select * from visit"));
  ASSERT_TRUE(read.rows.has_value());
  // Comparing the encoded packets covers fields, values and the NULL in one step.
  EXPECT_EQ(packet::EncodeDataPacket(read.rows->packet), packet::EncodeDataPacket(rows));

  proxy_.Script({FaultProxy::Answer(WireValue::Exception("no such table"))});
  // An answer that is not a dataset comes back in value, as with Call().
  EXPECT_EQ(client.CallForRows(GetCall("select 1")).value, WireValue::Exception("no such table"));
  for (const FaultProxy::Action& fault :
       {FaultProxy::Drop(), FaultProxy::Status(502), FaultProxy::Answer(WireValue::Null(), 600)}) {
    proxy_.Script({fault});
    EXPECT_THROW(client.CallForRows(GetCall("select 1")), TransportError);
  }
  proxy_.Script({FaultProxy::Status(401)});
  EXPECT_THROW(client.CallForRows(GetCall("select 1")), AccessRefusedError);
  // The answer arrives whole but its dataset text holds no packet, so the failure is a PacketError
  // and not a TransportError.
  proxy_.Script({FaultProxy::Answer(WireValue::String("object TClientDataSet\r\nend\r\n"))});
  EXPECT_THROW(client.CallForRows(GetCall("select 1")), packet::PacketError);
  proxy_.Script({FaultProxy::Answer(WireValue::Integer(1))});  // the client goes on
  EXPECT_EQ(client.CallForRows(GetCall("select 1")).value, WireValue::Integer(1));
}

TEST_F(RemoteClientTest, TrafficIsCounted) {
  RtcClient client(SettingsFor(port_));
  int64_t in = 0, out = 0;
  // The handlers are set before the first call, so their sums start from zero together with the
  // client's own counters and must match them exactly. The sizes are only checked to be above
  // zero, because bodies are compressed on the way.
  client.Http().SetTrafficHandlers([&](int64_t b) { in += b; }, [&](int64_t b) { out += b; });
  proxy_.Script({FaultProxy::Answer(WireValue::String(std::string(5000, 'x')))});
  client.Call(GetCall(std::string(3000, 'y')));
  EXPECT_GT(in, 0);
  EXPECT_GT(out, 0);
  EXPECT_EQ(in, client.Http().BytesIn());
  EXPECT_EQ(out, client.Http().BytesOut());
}

// The scheme is taken from the host and the port is appended to it. The proxy speaks plain HTTP,
// so the TLS handshake fails; nothing is scripted because no request gets as far as a handler.
TEST_F(RemoteClientTest, HttpsAddressRefusesAPlainServer) {
  HttpSettings s = SettingsFor(port_);
  s.host = "https://127.0.0.1";
  RtcClient client(s);
  EXPECT_EQ(client.Http().BaseUrl(), "https://127.0.0.1:" + std::to_string(port_));
  EXPECT_THROW(client.Call(GetCall("select 1")), TransportError);
}

TEST_F(RemoteClientTest, DataSnapMethodsAndTheirFailures) {
  DataSnapConnection conn(SettingsFor(port_));
  EXPECT_FALSE(conn.Connected());
  // Open() succeeds before anything is scripted, and the count of four requests below shows that
  // it leaves no recorded request.
  conn.Open();
  EXPECT_TRUE(conn.Connected());
  TDWServerMethodsClient methods(conn);
  proxy_.Script({FaultProxy::Answer(WireValue::String(kThai)),
                 FaultProxy::Answer(WireValue::Boolean(true)),
                 FaultProxy::Answer(WireValue::Integer(3)),
                 FaultProxy::Answer(WireValue::Exception("Unknown column 'x'"))});
  EXPECT_EQ(methods.GetClientDatasetCompressStringDB("dw_10669", "select 1"), kThai);
  EXPECT_TRUE(methods.ExecuteSQLDB("dw_10669", "delete from t"));
  EXPECT_EQ(methods.UpdateClientDatasetCompressStringDB("dw_10669", kThai), 3);
  try {
    methods.ExecuteSQLDB("dw_10669", "bad");
    ADD_FAILURE() << "no error";
  } catch (const RemoteError& e) {
    // The proxy sends this exception as HTTP 500 with a JSON body; the client must read the
    // gateway's text out of it and not treat the status as a transport failure.
    EXPECT_STREQ(e.what(), "Unknown column 'x'");
  }
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "/datasnap/rest/TDWServerMethods/GetClientDatasetCompressStringDB");
  // The Thai bytes pass through the JSON body and decode to the same 8-bit string.
  EXPECT_EQ(seen[2].params, (std::vector<std::string>{"dw_10669", kThai}));

  conn.Close();
  proxy_.Stop();
  // Open() has to reach the server to succeed, and a failed attempt leaves the connection marked
  // as closed.
  EXPECT_THROW(conn.Open(), TransportError);
  EXPECT_FALSE(conn.Connected());
}

}  // namespace
}  // namespace tarko::remote
