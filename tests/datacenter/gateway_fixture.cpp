#include "gateway_fixture.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>

#include "dataaccess/mysql/mysql_test_env.h"
#include "datacenter/admin/admin_commands.h"
#include "datacenter/admin/datacenter_schema.h"
#include "wire/datasnap_json.h"
#include "wire/request_signing.h"
#include "wire/zlib_body.h"

namespace tarko::datacenter::testing {
namespace {

// The result has exactly `n` characters and may start with zeros, so it must stay text; zero gives
// an empty string.
std::string RandomDigits(size_t n) {
  std::random_device rd;
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + rd() % 10);
  return s;
}

// Only `vn` refuses NULL, which lets tests store and read back NULL in the other columns. The
// unit's copy shows a sixth column, hospcode, that is not declared here.
const char* kVisitDdl =
    "CREATE TABLE dc_visit (vn VARCHAR(13) NOT NULL PRIMARY KEY, hn VARCHAR(9) NULL, "
    "note VARCHAR(100) NULL, amount DECIMAL(10,2) NULL, visit_date DATE NULL) "
    "DEFAULT CHARSET=tis620";
// With no key and both columns nullable, a row can only be found by comparing its values, NULL
// included.
const char* kNoKeyDdl =
    "CREATE TABLE dc_nokey (code INT NULL, label VARCHAR(40) NULL) DEFAULT CHARSET=tis620";

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Both conditions matter: without the port variable, TestSettings would quietly fall back to 3306
// and reach whatever server listens there.
bool HaveServers() {
  return ::tarko::testing::HaveLocalServer() && std::getenv("TARKO_TEST_DC_PORT") != nullptr;
}

// Returned by value, so a test can spoil its own copy without touching the shared gateway. A port
// variable that is not a number makes `std::stoi` throw.
GatewaySettings TestSettings() {
  using ::tarko::testing::Env;
  GatewaySettings s;
  s.mysqlHost = Env("TARKO_TEST_DC_HOST", "127.0.0.1");
  s.mysqlPort = std::stoi(Env("TARKO_TEST_DC_PORT", "3306"));
  s.adminUser = Env("TARKO_TEST_USER", "tarko");
  s.adminPassword = Env("TARKO_TEST_PASSWORD", "tarko");
  s.secureKey = "T3st-Key.2026";
  // Port zero lets the system pick a free one, so test processes can run side by side. Clients
  // must ask the running server for the real number.
  s.cdsPort = 0;
  s.datasnapPort = 0;
  s.threads = 128;
  // The limits are 1 MiB for a request and 4 MiB each for its decoded form and the answer.
  s.maxRequestBytes = 1u << 20;
  s.maxDecodedBytes = 4u << 20;
  s.maxAnswerBytes = 4u << 20;
  s.maxConnectionsPerAddress = 128;  // the load benchmark's 100 agents share one address
  s.unitAccountHost = "127.0.0.1";
  // Small enough that the load benchmark's units keep pruning their delta receipts.
  s.deltaReceiptsPerUnit = 200;
  return s;
}

namespace {

// The signature covers path and body, so callers must pass the very bytes they send. With
// `sendHeaders` off the result is empty and the request goes out unsigned.
httplib::Headers SignedHeaders(const std::string& path, const std::string& body,
                               const ClientAuth& auth) {
  httplib::Headers headers;
  if (auth.sendHeaders) {
    // A fixed nonce lets a test send the same nonce twice; otherwise each request draws a new one.
    const std::string nonce = auth.fixedNonce.empty() ? wire::RandomNonce() : auth.fixedNonce;
    for (auto& [name, value] : wire::SignRequest({auth.unit, auth.secret, auth.secureKey}, "POST",
                                                 path, body, Now(), nonce)) {
      headers.emplace(name, value);
    }
  }
  return headers;
}

HttpAnswer AnswerOf(const httplib::Result& res) {
  // No HTTP answer arrived at all. Since -1 is no HTTP status, tests can tell this from a refusal,
  // and the body carries the error text.
  if (!res) return {-1, httplib::to_string(res.error())};
  return {res->status, res->body};
}

}  // namespace

HttpAnswer TestClient::Post(
    const std::string& path, const std::string& body, const ClientAuth& auth,
    const std::string& contentType,
    const std::vector<std::pair<std::string, std::string>>& extraHeaders) const {
  // A new client for each call keeps connections from being shared between requests, so concurrent
  // callers do not meet in one client object.
  httplib::Client client((tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") +
                         std::to_string(port_));
  client.enable_server_certificate_verification(false);  // the tests' own self-signed cert
  client.set_connection_timeout(std::chrono::seconds(timeout_));
  client.set_read_timeout(std::chrono::seconds(timeout_));
  httplib::Headers headers = SignedHeaders(path, body, auth);
  // Headers is a multimap: an extra header with a signed header's name is added beside it and does
  // not replace it.
  for (const auto& [name, value] : extraHeaders) headers.emplace(name, value);
  return AnswerOf(client.Post(path, headers, body, contentType));
}

// The signature is made over the whole body before the first piece leaves, so it matches the one
// Post would make for the same bytes and nonce.
HttpAnswer TestClient::PostChunked(const std::string& path, const std::string& body,
                                   const ClientAuth& auth) const {
  httplib::Client client((tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") +
                         std::to_string(port_));
  client.enable_server_certificate_verification(false);
  client.set_connection_timeout(std::chrono::seconds(timeout_));
  client.set_read_timeout(std::chrono::seconds(timeout_));
  const auto provider = [&body](size_t offset, httplib::DataSink& sink) {
    // Called until the offset reaches the end. A body of 150,000 bytes goes out as 65,536, 65,536
    // and 18,928 bytes, then `done` closes the stream; an empty body closes it at once.
    if (offset >= body.size()) {
      sink.done();
      return true;
    }
    return sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 64 * 1024));
  };
  return AnswerOf(
      client.Post(path, SignedHeaders(path, body, auth), provider, "application/x-tarko-rfc"));
}

HttpAnswer TestClient::Call(const wire::RemoteCall& call, const ClientAuth& auth,
                            wire::WireValue* result) const {
  // Compression comes before Post, so the compressed bytes are what gets signed.
  HttpAnswer a =
      Post("/CDS", wire::CompressBody(wire::EncodeCall(call)), auth, "application/x-tarko-rfc");
  // On any other status `result` keeps its old value, so callers must check the status before they
  // use it.
  if (a.status == 200 && result) {
    *result = wire::DecodeResult(wire::DecompressBody(a.body, 1u << 30));
  }
  return a;
}

// The answer body stays encoded; the caller decodes it.
HttpAnswer TestClient::Method(const std::string& method, const std::vector<std::string>& params,
                              const ClientAuth& auth) const {
  return Post(std::string(wire::kDataSnapPathPrefix) + method, wire::EncodeDataSnapParams(params),
              auth, "application/json");
}

GatewayEnvironment& GatewayEnvironment::Get() {
  // Built by the first caller, with others waiting for it. If the constructor throws, the next
  // call tries again.
  static GatewayEnvironment env;
  return env;
}

Unit GatewayEnvironment::Enrol(const std::string& prefix) {
  AdminCommands admin(settings_);
  std::ostringstream out;
  Unit u;
  // Codes are nine characters long, for example "A" plus eight digits. The prefix may not exceed
  // nine, because the subtraction is unsigned.
  u.code = prefix + RandomDigits(9 - prefix.size());
  u.secret = admin.AddUnit(u.code, out);
  return u;
}

GatewayEnvironment::GatewayEnvironment() : settings_(TestSettings()) {
  // The shared schema only: `admin init` would also revisit every unit earlier runs enrolled.
  AdminDatabase(settings_).ExecuteAll(DatacenterSchemaStatements());
  AdminCommands admin(settings_);
  std::ostringstream out;
  WarehouseTable visit;
  visit.name = "dc_visit";
  visit.createStatement = kVisitDdl;
  visit.mode = 2;
  admin.AddTable(visit, out);
  WarehouseTable nokey;
  nokey.name = "dc_nokey";
  nokey.createStatement = kNoKeyDdl;
  nokey.mode = 1;
  admin.AddTable(nokey, out);
  a_ = Enrol("A");
  b_ = Enrol("B");
  admin_ = std::make_unique<AdminDatabase>(settings_);
  // Members are destroyed in reverse order of declaration, so `server_` goes before the service,
  // authenticator and credentials it was built on. Keep that order in the header.
  credentials_ = std::make_unique<DatabaseCredentialSource>(settings_);
  authenticator_ = std::make_unique<RequestAuthenticator>(settings_.secureKey, *credentials_);
  service_ = std::make_unique<GatewayService>(settings_);
  server_ = std::make_unique<GatewayServer>(settings_, *service_, *authenticator_);
  server_->Start();
}

}  // namespace tarko::datacenter::testing
