// The load balancer's health answer: what counts as a database ready to serve, and the bound on
// how often the database is asked however often the balancer (or anyone) asks the gateway.
#include "datacenter/database/database_health.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace tarko::datacenter {
namespace {

TEST(DatabaseHealth, ReadyOnlyAsASingleServerOrASyncedClusterMember) {
  using Status = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    Status status;
    bool ready;
  } cases[] = {
      {"server without cluster support", {}, true},
      {"server with cluster support, not in a cluster",
       {{"wsrep_on", "OFF"}, {"wsrep_ready", "OFF"}},
       true},
      {"synced member",
       {{"wsrep_on", "ON"}, {"wsrep_local_state_comment", "Synced"}, {"wsrep_ready", "ON"}},
       true},
      {"joining after a restart",
       {{"wsrep_on", "ON"}, {"wsrep_local_state_comment", "Joining"}, {"wsrep_ready", "OFF"}},
       false},
      {"donor of a state transfer",
       {{"wsrep_on", "ON"}, {"wsrep_local_state_comment", "Donor/Desynced"}, {"wsrep_ready", "ON"}},
       false},
      {"synced but cut off from the majority",
       {{"wsrep_on", "ON"}, {"wsrep_local_state_comment", "Synced"}, {"wsrep_ready", "OFF"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServerStatusReady(c.status), c.ready);
  }
}

TEST(DatabaseHealth, AnAnswerIsReusedAndAFailedProbeIsUnhealthy) {
  int probes = 0;
  DatabaseHealth reused([&] { return ++probes == 1; }, std::chrono::hours(1));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(reused.Healthy());
  EXPECT_EQ(probes, 1);

  int calls = 0;
  DatabaseHealth every(
      [&]() -> bool {
        if (++calls % 2) throw std::runtime_error("Can't connect to server on '127.0.0.1'");
        return true;
      },
      std::chrono::milliseconds(0));
  EXPECT_FALSE(every.Healthy());  // the exception counts as "no"
  EXPECT_TRUE(every.Healthy());   // and the next check asks again
  EXPECT_FALSE(every.Healthy());
  EXPECT_EQ(calls, 3);
}

TEST(DatabaseHealth, CallersDoNotQueueBehindARunningProbe) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int probes = 0;
  DatabaseHealth health(
      [&] {
        if (++probes == 1) {
          entered.set_value();
          released.wait();  // a database that hangs
        }
        return true;
      },
      std::chrono::milliseconds(0));
  std::thread first([&] { EXPECT_TRUE(health.Healthy()); });
  entered.get_future().wait();
  EXPECT_FALSE(health.Healthy());  // the previous answer (none yet: not healthy), at once
  EXPECT_EQ(probes, 1);
  release.set_value();
  first.join();
  EXPECT_TRUE(health.Healthy());
  EXPECT_EQ(probes, 2);
}

}  // namespace
}  // namespace tarko::datacenter
