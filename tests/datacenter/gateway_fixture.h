// A real gateway in this process, in front of the datacenter MariaDB the test script starts,
// with enrolled units and a signing test client that speaks the wire protocol directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/test_requirements.h"
#include "datacenter/database/admin_database.h"
#include "datacenter/http/gateway_server.h"
#include "wire/call_codec.h"
#include "wire/cds_calls.h"

namespace tarko::datacenter::testing {

#define TARKO_REQUIRE_DC_SERVER()                            \
  TARKO_REQUIRE(::tarko::datacenter::testing::HaveServers(), \
                "TARKO_TEST_LOCAL_PORT is not set (no MariaDB servers)")

bool HaveServers();
GatewaySettings TestSettings();

struct Unit {
  std::string code;
  std::string secret;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// Signs like an agent; every field can be spoiled by a test.
struct ClientAuth {
  std::string unit;
  std::string secret;
  std::string secureKey;
  bool sendHeaders = true;
  std::string fixedNonce;  // empty: a new one per request
};

class TestClient {
 public:
  // `timeoutSeconds` bounds connecting and waiting for the answer.
  explicit TestClient(int port, bool tls = false, int timeoutSeconds = 60)
      : port_(port), tls_(tls), timeout_(timeoutSeconds) {}
  int port() const { return port_; }
  HttpAnswer Post(const std::string& path, const std::string& body, const ClientAuth& auth,
                  const std::string& contentType,
                  const std::vector<std::pair<std::string, std::string>>& extraHeaders = {}) const;
  // The body sent with Transfer-Encoding: chunked, in pieces of at most 64 KiB.
  HttpAnswer PostChunked(const std::string& path, const std::string& body,
                         const ClientAuth& auth) const;
  // One remote function; `status` 200 fills `result`.
  HttpAnswer Call(const wire::RemoteCall& call, const ClientAuth& auth,
                  wire::WireValue* result) const;
  HttpAnswer Method(const std::string& method, const std::vector<std::string>& params,
                    const ClientAuth& auth) const;

 private:
  int port_;
  bool tls_;
  int timeout_;
};

// One gateway and two enrolled units (A, B) for the whole test program; a table `dc_visit`
// (with a primary key) and `dc_nokey` (without) in every unit database.
class GatewayEnvironment {
 public:
  static GatewayEnvironment& Get();

  const GatewaySettings& settings() const { return settings_; }
  const Unit& a() const { return a_; }
  const Unit& b() const { return b_; }
  ClientAuth AuthOf(const Unit& u) const {
    return {u.code, u.secret, settings_.secureKey, true, {}};
  }
  TestClient cds() const { return TestClient(server_->cdsPort()); }
  TestClient datasnap() const { return TestClient(server_->datasnapPort()); }
  AdminDatabase& admin() { return *admin_; }
  Unit Enrol(const std::string& prefix);

 private:
  GatewayEnvironment();

  GatewaySettings settings_;
  std::unique_ptr<AdminDatabase> admin_;
  std::unique_ptr<DatabaseCredentialSource> credentials_;
  std::unique_ptr<RequestAuthenticator> authenticator_;
  std::unique_ptr<GatewayService> service_;
  std::unique_ptr<GatewayServer> server_;
  Unit a_;
  Unit b_;
};

using wire::GetCDSDBCall;
using wire::UpdateCDSDBCall;

}  // namespace tarko::datacenter::testing
