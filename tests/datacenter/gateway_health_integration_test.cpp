// GET /health on both listeners of a real gateway: 200 while its database answers, 503 when the
// database is not there, and no credentials asked either way.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "gateway_fixture.h"

namespace tarko::datacenter::testing {
namespace {

// A gateway of its own for each instance, so a test can start one with broken settings; the shared
// environment needs a working database just to be constructed.
class Gateway {
 public:
  explicit Gateway(GatewaySettings settings) : settings_(std::move(settings)) {
    settings_.dashboardPort = -1;
    // From here on use `settings_`: the parameter of nearly the same name has been moved from.
    credentials_ = std::make_unique<DatabaseCredentialSource>(settings_);
    authenticator_ = std::make_unique<RequestAuthenticator>(settings_.secureKey, *credentials_);
    service_ = std::make_unique<GatewayService>(settings_);
    server_ = std::make_unique<GatewayServer>(settings_, *service_, *authenticator_);
    server_->Start();
  }
  int cdsPort() const { return server_->cdsPort(); }
  int datasnapPort() const { return server_->datasnapPort(); }

 private:
  GatewaySettings settings_;
  std::unique_ptr<DatabaseCredentialSource> credentials_;
  std::unique_ptr<RequestAuthenticator> authenticator_;
  std::unique_ptr<GatewayService> service_;
  std::unique_ptr<GatewayServer> server_;
};

// Sends no signing headers, so a 200 or 503 shows that the route answers without credentials. A
// failed connection gives -1, which matches neither.
HttpAnswer Health(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(10));
  client.set_read_timeout(std::chrono::seconds(10));
  const auto res = client.Get("/health");
  if (!res) return {-1, httplib::to_string(res.error())};
  return {res->status, res->body};
}

TEST(GatewayHealthIntegration, AnswersOnBothListenersWhileTheDatabaseDoesAndNotWithout) {
  TARKO_REQUIRE_DC_SERVER();
  Gateway working(TestSettings());
  for (int port : {working.cdsPort(), working.datasnapPort()}) {
    const HttpAnswer a = Health(port);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "ok\n");
  }
  // Start has to succeed even without a database, otherwise there would be no listener to answer
  // 503. The working gateway is still alive here; both can run because each gets free ports.
  GatewaySettings nowhere = TestSettings();
  // Both routes must be cut: a socket path left in place could still lead to the live database
  // despite the dead port.
  nowhere.mysqlSocket.clear();
  nowhere.mysqlPort = 1;  // nothing listens there
  Gateway orphan(nowhere);
  for (int port : {orphan.cdsPort(), orphan.datasnapPort()}) {
    const HttpAnswer a = Health(port);
    EXPECT_EQ(a.status, 503) << a.body;
    EXPECT_EQ(a.body, "database unavailable\n");
  }
}

}  // namespace
}  // namespace tarko::datacenter::testing
