// Two gateways over one datacenter database, each with its own process cache of nonces, share
// the accepted nonces through the database: a request replayed to the other gateway is refused.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "datacenter/security/shared_nonce_store.h"
#include "gateway_fixture.h"
#include "wire/request_signing.h"

namespace tarko::datacenter::testing {
namespace {

// One more gateway in this process, as a separate process would be: its own credential source,
// authenticator (with its own nonce cache), service and shared-nonce connections.
class SecondGateway {
 public:
  explicit SecondGateway(GatewaySettings settings) : settings_(std::move(settings)) {
    settings_.cdsPort = 0;
    settings_.datasnapPort = 0;
    settings_.dashboardPort = -1;
    credentials_ = std::make_unique<DatabaseCredentialSource>(settings_);
    authenticator_ = std::make_unique<RequestAuthenticator>(settings_.secureKey, *credentials_);
    nonces_ = std::make_unique<SharedNonceStore>(settings_, 600);
    authenticator_->ShareNonces(nonces_.get());
    service_ = std::make_unique<GatewayService>(settings_);
    server_ = std::make_unique<GatewayServer>(settings_, *service_, *authenticator_);
    server_->Start();
  }
  TestClient cds() const { return TestClient(server_->cdsPort()); }

 private:
  GatewaySettings settings_;
  std::unique_ptr<DatabaseCredentialSource> credentials_;
  std::unique_ptr<RequestAuthenticator> authenticator_;
  std::unique_ptr<SharedNonceStore> nonces_;
  std::unique_ptr<GatewayService> service_;
  std::unique_ptr<GatewayServer> server_;
};

class SharedNonceIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_DC_SERVER();
    env_ = &GatewayEnvironment::Get();
  }
  int Select(const SecondGateway& gateway, const Unit& unit, const std::string& nonce) {
    ClientAuth auth = env_->AuthOf(unit);
    auth.fixedNonce = nonce;
    return gateway.cds()
        .Call(GetCDSDBCall(unit.code, "dw_" + unit.code, "select 1"), auth, nullptr)
        .status;
  }
  GatewayEnvironment* env_ = nullptr;
};

TEST_F(SharedNonceIntegration, ANonceUsedAtOneGatewayIsRefusedAtTheOther) {
  SecondGateway first(env_->settings());
  SecondGateway second(env_->settings());
  const std::string nonce = wire::RandomNonce();
  EXPECT_EQ(Select(first, env_->a(), nonce), 200);
  EXPECT_EQ(Select(second, env_->a(), nonce), 401);  // only the database knew it
  EXPECT_EQ(Select(first, env_->a(), nonce), 401);   // the process cache
  // Nonces are kept per unit: another unit's request with the same nonce is its own.
  EXPECT_EQ(Select(second, env_->b(), nonce), 200);
  EXPECT_EQ(Select(second, env_->a(), wire::RandomNonce()), 200);
}

TEST_F(SharedNonceIntegration, NoncesOlderThanTheirTimeArePrunedAndFreeAgain) {
  const int64_t keep = 600;
  SharedNonceStore store(env_->settings(), keep);
  const std::string unit = "Z" + wire::RandomNonce().substr(0, 9);
  const std::string nonce = wire::RandomNonce();
  const int64_t t0 = static_cast<int64_t>(std::time(nullptr));
  ASSERT_TRUE(store.Record(unit, nonce, t0));
  EXPECT_FALSE(store.Record(unit, nonce, t0 + 1));
  // The first record past the prune interval deletes what is older than `keep`.
  EXPECT_TRUE(store.Record(unit, wire::RandomNonce(), t0 + keep + 120));
  EXPECT_EQ(env_->admin()
                .QueryValue("SELECT COUNT(*) FROM datacenter.dw_request_nonce WHERE hospcode = '" +
                            unit + "'")
                .value_or(""),
            "1");
  EXPECT_TRUE(store.Record(unit, nonce, t0 + keep + 121));
}

}  // namespace
}  // namespace tarko::datacenter::testing
