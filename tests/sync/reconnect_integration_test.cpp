// A server that goes away under a connected engine thread: the operation that notices raises,
// and the next one reconnects through EnsureLocalConnection, two "E" lines per failed attempt.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <regex>

#include "common/globals.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "status/status_list.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using status::StatusList;

using namespace std::chrono_literals;

// Returns what the command wrote to standard output. The exit status is dropped and a failed popen
// gives an empty string, so callers judge success by the text alone.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// A throwaway server of this test alone, stopped and restarted on the same port.
class OwnServer {
 public:
  // The script must print its directory and port: "DIR=/tmp/x PORT=3307" sets dir_ to "/tmp/x" and
  // port_ to 3307. Without a match dir_ stays empty, ok() is false and the destructor stops
  // nothing.
  OwnServer() {
    std::string base = testing::Env("TARKO_TEST_TMP", "/tmp");
    std::smatch m;
    std::string out = Shell(script_ + " start reconnect " + base);
    if (std::regex_search(out, m, std::regex(R"(DIR=(\S+) PORT=(\d+))"))) {
      dir_ = m[1];
      port_ = static_cast<unsigned>(std::stoul(m[2]));
    }
  }
  ~OwnServer() {
    if (!dir_.empty()) Shell(script_ + " stop " + dir_);
  }
  bool ok() const { return !dir_.empty(); }
  unsigned port() const { return port_; }
  // Signals the process, then probes it with kill -0 every 0.1 s, up to 300 times, so it returns
  // once the process is gone or after about 30 s.
  void Stop() {
    Shell("pid=$(cat " + dir_ + "/server.pid); kill $pid; for i in $(seq 1 300); do kill -0 $pid " +
          "2>/dev/null || break; sleep 0.1; done");
  }
  // Returns before the server accepts connections. The same data directory and port keep the
  // thread's settings valid. Output is redirected because a background process holding the pipe
  // would keep Shell reading until it exits; the new pid is stored for Stop.
  void Restart() {
    Shell("mariadbd --no-defaults $([ $(id -u) -eq 0 ] && echo --user=root) --datadir=" + dir_ +
          "/data --socket=" + dir_ + "/mysqld.sock --port=" + std::to_string(port_) +
          " --bind-address=127.0.0.1 --pid-file=" + dir_ + "/mysqld.pid --log-error=" + dir_ +
          "/error.log --skip-name-resolve >/dev/null 2>&1 & echo $! > " + dir_ + "/server.pid");
  }

 private:
  std::string script_ = std::string(TARKO_SOURCE_DIR) + "/scripts/mariadb.sh";
  std::string dir_;
  unsigned port_ = 0;
};

TEST(ReconnectIntegration, NextOperationReconnectsWithTwoErrorLinesPerAttempt) {
  TARKO_REQUIRE_LOCAL_SERVER();
  OwnServer server;
  ASSERT_TRUE(server.ok());
  dataaccess::ConnectionSettings settings = testing::LocalSettings();
  settings.port = server.port();
  StatusList list;
  TTarkoDWSyncThread thread(settings, &list, nullptr);
  thread.FReconnectPauseMs = 200;
  LowServerLoadEnabled = false;
  // Opens the connection while the server is up, so that Stop breaks an established one.
  EXPECT_EQ(thread.GetLocalValue("select 1"), Value{int64_t{1}});

  server.Stop();
  EXPECT_THROW(thread.GetLocalValue("select 2"), dataaccess::MySqlError);
  EXPECT_EQ(list.Count(), 0u);  // the lost connection is raised, not reported here

  // The call blocks while the server is down, so it runs on its own thread. Still waiting after 1
  // s shows that it retries instead of raising, and leaves time for a failed attempt to be logged
  // before the restart.
  auto read = std::async(std::launch::async, [&] { return thread.GetLocalValue("select 3"); });
  EXPECT_EQ(read.wait_for(1s), std::future_status::timeout);
  server.Restart();
  // A future from std::async waits in its destructor, so leaving the test with the loop still
  // running would hang.
  if (read.wait_for(60s) != std::future_status::ready) {
    thread.Terminate();  // ends the reconnection loop so the test stays bounded
    EXPECT_THROW(read.get(), dataaccess::MySqlError);
    FAIL() << "no reconnection within 60 s";
  }
  EXPECT_EQ(read.get(), Value{int64_t{3}});
  LowServerLoadEnabled = true;

  auto lines = list.Lines();
  ASSERT_GE(lines.size(), 2u);
  ASSERT_EQ(lines.size() % 2, 0u);
  for (size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_EQ(lines[i].kind, "E");
    EXPECT_TRUE(lines[i].text.starts_with("MySQL error : ")) << lines[i].text;
    // The prefix is 14 characters long, so some error text must follow it.
    EXPECT_GT(lines[i].text.size(), 14u);
    EXPECT_EQ(lines[i + 1].kind, "E");
    EXPECT_EQ(lines[i + 1].text, std::string(53, '-'));
  }
}

}  // namespace
}  // namespace tarko::sync
