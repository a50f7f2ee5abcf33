// How the plain-HTTP listener treats connections: requests sent back to back on one connection,
// chunked bodies, and clients that hold connections open without finishing a request.
#include <chrono>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "platform/socket_io.h"
#include "wire/datasnap_json.h"
#include "wire/request_signing.h"

namespace tarko::datacenter::testing {
namespace {

struct RawAnswer {
  int status = 0;
  std::string body;
};

std::string SignedEcho(GatewayEnvironment& env, const std::string& text) {
  const std::string path = std::string(wire::kDataSnapPathPrefix) + "EchoString";
  const std::string body = wire::EncodeDataSnapParams({text});
  const Unit& a = env.a();
  std::string request = "POST " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] :
       wire::SignRequest({a.code, a.secret, env.settings().secureKey}, "POST", path, body,
                         wire::SigningTimeNow(), wire::RandomNonce())) {
    request += name + ": " + value + "\r\n";
  }
  return request + "\r\n" + body;
}

// Reads `count` answers (or what arrives before the connection ends or 20 s pass).
std::vector<RawAnswer> ReadAnswers(int socket, size_t count) {
  std::vector<RawAnswer> answers;
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answers.size() < count && std::chrono::steady_clock::now() < deadline) {
    const size_t blank = buffer.find("\r\n\r\n");
    if (blank != std::string::npos) {
      const std::string head = buffer.substr(0, blank);
      size_t length = 0;
      const size_t at = head.find("Content-Length: ");
      if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
      if (buffer.size() >= blank + 4 + length) {
        answers.push_back({std::stoi(head.substr(9, 3)), buffer.substr(blank + 4, length)});
        buffer.erase(0, blank + 4 + length);
        continue;
      }
    }
    std::vector<platform::SocketWait> wait{{socket}};
    if (platform::WaitReadable(wait, 1000) == 0) continue;
    char chunk[4096];
    const long n = platform::ReceiveSome(socket, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return answers;
}

class GatewayConnectionIntegration : public ::testing::Test {
 protected:
  void SetUp() override { TARKO_REQUIRE_DC_SERVER(); }
};

TEST_F(GatewayConnectionIntegration, PipelinedRequestsAreAllAnsweredInOrder) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const int s = platform::ConnectTcp("127.0.0.1", env.datasnap().port());
  ASSERT_GE(s, 0);
  const std::string both = SignedEcho(env, "first") + SignedEcho(env, "second");
  ASSERT_TRUE(platform::SendAll(s, both.data(), both.size(), 5000));
  const std::vector<RawAnswer> answers = ReadAnswers(s, 2);
  platform::CloseSocket(s);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_NE(answers[0].body.find("first"), std::string::npos) << answers[0].body;
  EXPECT_EQ(answers[1].status, 200);
  EXPECT_NE(answers[1].body.find("second"), std::string::npos) << answers[1].body;
}

TEST_F(GatewayConnectionIntegration, ChunkedBodyWithinTheLimitIsServed) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const HttpAnswer a =
      env.datasnap().PostChunked(std::string(wire::kDataSnapPathPrefix) + "EchoString",
                                 wire::EncodeDataSnapParams({"joined"}), env.AuthOf(env.a()));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_NE(a.body.find("joined"), std::string::npos) << a.body;
}

TEST_F(GatewayConnectionIntegration, SlowClientsDoNotKeepWellBehavedCallsWaiting) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const int port = env.cds().port();
  // 200 connections from four other addresses: half never send a byte, half stop in the
  // middle of a header line, as a client that sends a byte every few seconds does.
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i % 4);
    const int s = platform::ConnectTcp("127.0.0.1", port, from);
    ASSERT_GE(s, 0) << i;
    if (i % 2 == 1) {
      const std::string part = "POST /CDS HTTP/1.1\r\nX-Slow: a";
      ASSERT_TRUE(platform::SendAll(s, part.data(), part.size(), 5000));
    }
    slow.push_back(s);
  }
  // Well-behaved calls meanwhile, each on a new connection, answered well within the bound.
  const TestClient quick(port, false, 3);
  for (int i = 0; i < 10; ++i) {
    const HttpAnswer a = quick.Call(GetCDSDBCall(env.a().code, "dw_" + env.a().code, "select 1"),
                                    env.AuthOf(env.a()), nullptr);
    EXPECT_EQ(a.status, 200) << i << ": " << a.body;
  }
  // Past its limit, an address's next connection is closed at once.
  std::vector<int> crowd;
  for (int i = 0; i <= env.settings().maxConnectionsPerAddress; ++i) {
    crowd.push_back(platform::ConnectTcp("127.0.0.1", port, "127.0.0.9"));
    ASSERT_GE(crowd.back(), 0);
  }
  std::vector<platform::SocketWait> last{{crowd.back()}};
  ASSERT_EQ(platform::WaitReadable(last, 10'000), 1);
  char byte = 0;
  EXPECT_LE(platform::ReceiveSome(crowd.back(), &byte, 1), 0);  // end of stream or reset
  for (int s : slow) platform::CloseSocket(s);
  for (int s : crowd) platform::CloseSocket(s);
}

// A worker that answered waits only briefly for the connection's next request: clients that stop
// in the middle of their next request, more of them than there are workers, keep no worker, and
// a stalled request is still answered once it is complete.
TEST_F(GatewayConnectionIntegration, ClientsStalledAfterAnAnswerHoldNoWorker) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const int port = env.datasnap().port();
  // Every stalled connection sends this request up to the middle of a header line.
  const std::string next = SignedEcho(env, "finished");
  const size_t cut = next.find("Content-Type") + 5;
  std::vector<int> stalled;
  for (int i = 0; i < env.settings().threads + 8; ++i) {
    const int s = platform::ConnectTcp("127.0.0.1", port, "127.0.0." + std::to_string(2 + i % 4));
    ASSERT_GE(s, 0) << i;
    stalled.push_back(s);
    const std::string call = SignedEcho(env, "call " + std::to_string(i));
    ASSERT_TRUE(platform::SendAll(s, call.data(), call.size(), 5000));
    const std::vector<RawAnswer> answers = ReadAnswers(s, 1);
    ASSERT_EQ(answers.size(), 1u) << i;
    ASSERT_EQ(answers[0].status, 200) << i;
    ASSERT_TRUE(platform::SendAll(s, next.data(), cut, 5000));
  }
  const TestClient quick(env.cds().port(), false, 3);
  for (int i = 0; i < 3; ++i) {
    const HttpAnswer a = quick.Call(GetCDSDBCall(env.a().code, "dw_" + env.a().code, "select 1"),
                                    env.AuthOf(env.a()), nullptr);
    EXPECT_EQ(a.status, 200) << i << ": " << a.body;
  }
  ASSERT_TRUE(platform::SendAll(stalled[0], next.data() + cut, next.size() - cut, 5000));
  const std::vector<RawAnswer> answers = ReadAnswers(stalled[0], 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_NE(answers[0].body.find("finished"), std::string::npos) << answers[0].body;
  for (int s : stalled) platform::CloseSocket(s);
}

}  // namespace
}  // namespace tarko::datacenter::testing
