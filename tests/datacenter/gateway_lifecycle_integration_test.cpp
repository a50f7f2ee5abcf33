// The gateway can be stopped at any moment after it started, even before its listeners ran.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "gateway_fixture.h"

namespace tarko::datacenter::testing {
namespace {

TEST(GatewayLifecycleIntegration, StopRightAfterStartEndsBothListeners) {
  TARKO_REQUIRE_DC_SERVER();
  const GatewaySettings s = GatewayEnvironment::Get().settings();
  DatabaseCredentialSource credentials(s);
  RequestAuthenticator authenticator(s.secureKey, credentials);
  GatewayService service(s);
  for (int i = 0; i < 10; ++i) {
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread([&] {
      GatewayServer server(s, service, authenticator);
      server.Start();
      server.Stop();
      server.Wait();
      stopped.set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // A listener left blocked in accept: report and end now rather than hang the run.
      std::fprintf(stderr, "gateway did not stop in iteration %d\n", i);
      std::_Exit(1);
    }
  }
}

}  // namespace
}  // namespace tarko::datacenter::testing
