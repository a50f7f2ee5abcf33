// The dashboard's listener against the test datacenter: what it refuses (no session, a forged or
// closed one, past the sign-in limit), what its pages and API show for a live unit with stale
// tables and a silent one, stale tables on a test clock, and that no secret reaches an answer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "datacenter/core/unit_names.h"
#include "datacenter/dashboard/dashboard_admin.h"
#include "datacenter/dashboard/dashboard_server.h"
#include "datacenter/http/gateway_server.h"
#include "gateway_fixture.h"

namespace tarko::datacenter {
namespace {

using testing::GatewayEnvironment;

// The fixed present for the server and PrintStatus. The ages of the rows written by Data() are
// counted back from it: heartbeats of 10 minutes and 3 hours, proofs of 2 and 74 hours. Moving it
// changes which tables count as stale.
constexpr char kNow[] = "2030-06-01 12:00:00";
constexpr char kPassword[] = "dashboard test password";

// What the tests need to know of the shared rows: the two enrolled units, whose secrets the last
// fixture test searches for, and the name of the operator who signs in.
struct World {
  testing::Unit live;
  testing::Unit silent;
  std::string op;
};

// Two units of our own with heartbeats, a cycle and five tables of the live one: fresh, proven
// 74 hours ago, never proven, empty, and one its last cycle did not synchronize.
World& Data() {
  // Built once per process on the first call and left allocated, so the tests share the same rows
  // and their counts stay fixed. A test that added a table status row for the live unit would
  // change the numbers the others expect.
  static World* world = [] {
    auto* w = new World;
    auto& env = GatewayEnvironment::Get();
    w->live = env.Enrol("DL");
    w->silent = env.Enrol("DS");
    w->op = "op_" + w->live.code;
    std::ostringstream out;
    AddOperator(env.settings(), w->op, kPassword, out);
    AdminDatabase& db = env.admin();
    // Only the code is quoted by QuoteString; the other arguments go into the statement as they
    // are, so they must stay plain literals without quotes.
    const auto beat = [&db](const std::string& code, const char* at, const char* version,
                            const char* address) {
      db.Execute(
          "INSERT INTO tarko_office.tarko_datacenter_online_etl (tarko_datacenter_online_etl_id, "
          "hospcode, etl_version, etl_ip_address, last_alive_datetime, running_thread_count) "
          "VALUES (tarko_office.get_serialnumber('tarko_datacenter_online_etl_id'), " +
          QuoteString(code) + ", '" + version + "', '" + address + "', '" + at + "', 0)");
    };
    // The live unit was heard 10 minutes before kNow and the silent one 3 hours before, so the
    // silence threshold in the settings has to lie between the two.
    beat(w->live.code, "2030-06-01 11:50:00", "2.1.0", "203.0.113.9");
    beat(w->silent.code, "2030-06-01 09:00:00", "2.0.7", "198.51.100.4");
    // The cycle runs from 11:00 to 11:20, around the 11:10 completions and the 11:15 error written
    // below.
    db.Execute(
        "INSERT INTO datacenter.online_etl (hospcode, etl_begin_time, etl_end_time) VALUES (" +
        QuoteString(w->live.code) + ", '2030-06-01 11:00:00', '2030-06-01 11:20:00')");
    const std::string status =
        QuoteIdentifier(UnitDatabaseName(w->live.code)) + ".etl_table_status";
    // Two of these are stale at kNow: t_old, whose proof is too old, and t_never, which has rows
    // but no proof. t_empty has no proof either, but with no rows it does not count.
    db.Execute("INSERT INTO " + status +
               " (table_name, total_record_count, send_record_count, complete_percent, "
               "last_complete, proven_identical_at, proven_identical_rows) VALUES "
               "('t_fresh', 12, 12, 100, '2030-06-01 11:10:00', '2030-06-01 10:00:00', 12), "
               "('t_old', 7, 7, 100, '2030-06-01 11:10:00', '2030-05-29 10:00:00', 7), "
               "('t_never', 5, 3, 60, '2030-06-01 11:10:00', NULL, NULL), "
               "('t_empty', 0, 0, 100, '2030-06-01 11:10:00', NULL, NULL)");
    // Leaves out the completion and proof columns. With a total of 0 rows the table is not stale,
    // so the stale count (2) and the error count (1) stay independent of each other.
    db.Execute("INSERT INTO " + status +
               " (table_name, total_record_count, last_error, last_error_at) VALUES ('t_failed', "
               "0, 'no warehouse copy at the datacenter', '2030-06-01 11:15:00')");
    // The 4 sent rows differ from the two record counts of 12, so the API check on sent_rows
    // cannot pass by reading a neighbouring column.
    db.Execute(
        "INSERT INTO datacenter.etl_table_send_log (etl_table_send_log_id, hospcode, table_name, "
        "log_datetime, local_record_count, remote_record_count, sent_rows) VALUES "
        "(datacenter.get_serialnumber('etl_table_send_log_id'), " +
        QuoteString(w->live.code) + ", 't_fresh', '2030-06-01 11:10:00', 12, 12, 4)");
    return w;
  }();
  return *world;
}

// A reply reduced to what the tests compare. Status 0 means that no reply came; cookie is the
// whole Set-Cookie header with its attributes, not yet fit to be sent back.
struct Answer {
  int status = 0;
  std::string body;
  std::string location;
  std::string cookie;
};

// googletest makes a new fixture object for each test, so each has its own server, port and
// metrics, while the database rows from Data() are shared.
class DashboardIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_DC_SERVER();
    world_ = &Data();
    settings_ = GatewayEnvironment::Get().settings();
    // Port 0 lets the system choose a free port; the clients ask server_->port() for the real one,
    // which is known only after Start().
    settings_.dashboardPort = 0;
    // Low enough for the limit test to reach quickly. The other fixture tests make at most one
    // failed sign-in each, so their good sign-ins stay within it.
    settings_.dashboardSignInFailures = 3;
    // The gauge callback returns nothing, so the tarko_tables_in_error line read from /metrics
    // below does not come from it. The second callback fixes the dashboard's clock at kNow.
    server_ = std::make_unique<DashboardServer>(
        settings_, metrics_, [] { return std::vector<MetricGauge>{}; },
        [] { return std::string(kNow); });
    server_->Start();
  }

  // Each call uses a new client that keeps no cookies, so the session is exactly the cookie passed
  // in, and an empty one sends no Cookie header. httplib does not follow redirects by default,
  // which lets the tests see the 303 itself.
  Answer Get(const std::string& path, const std::string& cookie = "") {
    httplib::Client client("127.0.0.1", server_->port());
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return Of(client.Get(path.c_str(), headers));
  }
  Answer SignIn(const std::string& name, const std::string& password) {
    httplib::Client client("127.0.0.1", server_->port());
    httplib::Params form{{"name", name}, {"password", password}};
    return Of(client.Post("/signin", form));
  }
  // The session cookie of a good sign-in, as a browser sends it back.
  std::string Session() {
    const Answer a = SignIn(world_->op, kPassword);
    EXPECT_EQ(a.status, 303);
    // Keeps only the name and value: "tarko_session=abc; HttpOnly" becomes "tarko_session=abc".
    // After a failed sign-in the result is empty, and Get then sends no cookie at all.
    return a.cookie.substr(0, a.cookie.find(';'));
  }
  static Answer Of(const httplib::Result& r) {
    // Without a reply there is nothing to dereference; the default status 0 then fails every
    // status the tests expect.
    if (!r) return {};
    return {r->status, r->body, r->get_header_value("Location"), r->get_header_value("Set-Cookie")};
  }

  World* world_ = nullptr;
  GatewaySettings settings_;
  GatewayMetrics metrics_;
  // Declared after metrics_, which it counts into, so it is destroyed before it. Keep this order.
  std::unique_ptr<DashboardServer> server_;
};

TEST_F(DashboardIntegration, RefusesWithoutAGoodSession) {
  const std::string unitPage = "/unit/" + world_->live.code;
  const std::string forged = "tarko_session=" + std::string(64, 'a');
  // The same refusals must hold with no cookie and with a made-up token under the right cookie
  // name. Pages redirect to the sign-in form with 303, while API paths answer 401.
  for (const std::string& cookie : {std::string(), forged}) {
    EXPECT_EQ(Get("/", cookie).status, 303) << cookie;
    EXPECT_EQ(Get("/", cookie).location, "/signin");
    EXPECT_EQ(Get(unitPage, cookie).status, 303);
    EXPECT_EQ(Get("/api/fleet", cookie).status, 401);
    EXPECT_EQ(Get("/api/units/" + world_->live.code, cookie).status, 401);
  }

  // An encoded body is refused before the library would inflate it.
  httplib::Client raw("127.0.0.1", server_->port());
  const auto encoded = raw.Post("/signin", {{"Content-Encoding", "gzip"}}, "name=x",
                                "application/x-www-form-urlencoded");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->status, 415);

  // Uses up one of the three allowed failures, so the good sign-in that follows is still accepted.
  const Answer wrong = SignIn(world_->op, "not the password");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_TRUE(wrong.cookie.empty());
  const Answer good = SignIn(world_->op, kPassword);
  ASSERT_EQ(good.status, 303);
  EXPECT_NE(good.cookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(good.cookie.find("; SameSite=Strict"), std::string::npos);
  const std::string session = good.cookie.substr(0, good.cookie.find(';'));
  EXPECT_EQ(Get("/", session).status, 200);

  // Signed out, the same cookie opens nothing.
  httplib::Client client("127.0.0.1", server_->port());
  // Checks only that a reply came, not its status. The proof of the sign-out is that the same
  // cookie is refused afterwards, first by a page and then by the API.
  ASSERT_TRUE(client.Post("/signout", {{"Cookie", session}}, "", "text/plain"));
  EXPECT_EQ(Get("/", session).status, 303);
  EXPECT_EQ(Get("/api/fleet", session).status, 401);
}

TEST_F(DashboardIntegration, RefusesSignInsPastTheLimitEvenWithTheRightPassword) {
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(SignIn(world_->op, "guess " + std::to_string(i)).status, 401);
  // The fourth attempt has the right password but is answered 429 and given no cookie: three
  // failures already stand against this address and name.
  const Answer blocked = SignIn(world_->op, kPassword);
  EXPECT_EQ(blocked.status, 429);
  EXPECT_TRUE(blocked.cookie.empty());
  // The refused attempt is counted as well: three wrong passwords and one blocked sign-in make 4.
  EXPECT_NE(metrics_.Text({}).find("tarko_auth_failures_total{listener=\"dashboard\"} 4"),
            std::string::npos);
}

TEST_F(DashboardIntegration, PagesAndApiShowTheFleetAndAUnit) {
  const std::string session = Session();
  const std::string& live = world_->live.code;
  const std::string& silent = world_->silent.code;

  // Both units must pass the text filter D, because the checks below look for a row of each.
  const std::string fleet = Get("/?q=D", session).body;
  EXPECT_NE(fleet.find("data-unit=\"" + live + "\"><td><a href=\"/unit/" + live + "\">"),
            std::string::npos);
  EXPECT_NE(fleet.find("<tr class=\"silent\" data-unit=\"" + silent + "\">"), std::string::npos);
  EXPECT_NE(fleet.find("203.0.113.9"), std::string::npos);
  // The 2 stands for t_old and t_never, the 1 for t_failed.
  EXPECT_NE(fleet.find("<span class=\"badge stale\">2</span>"), std::string::npos);
  EXPECT_NE(fleet.find("<span class=\"badge failed\">1</span>"), std::string::npos);

  const std::string unit = Get("/unit/" + live, session).body;
  EXPECT_NE(unit.find("<tr class=\"stale\" data-table=\"t_old\">"), std::string::npos);
  EXPECT_NE(unit.find("<tr class=\"stale\" data-table=\"t_never\">"), std::string::npos);
  // The exact text has no class attribute between tr and data-table, so it also proves that the
  // row is marked neither stale nor failed. The same goes for t_empty.
  EXPECT_NE(unit.find("<tr data-table=\"t_fresh\">"), std::string::npos);
  EXPECT_NE(unit.find("<tr data-table=\"t_empty\">"), std::string::npos);
  EXPECT_NE(unit.find("<tr class=\"failed\" data-table=\"t_failed\">"), std::string::npos);
  EXPECT_NE(unit.find("2030-06-01 11:15:00: no warehouse copy at the datacenter"),
            std::string::npos);
  EXPECT_NE(unit.find("<svg"), std::string::npos);
  EXPECT_EQ(Get("/unit/X0000000", session).status, 404);

  const auto api = nlohmann::json::parse(Get("/api/units/" + live, session).body);
  EXPECT_EQ(api["unit"]["stale_tables"], 2);
  EXPECT_EQ(api["unit"]["error_tables"], 1);
  EXPECT_EQ(api["unit"]["silent"], false);
  EXPECT_EQ(api["runs"][0]["sent_rows"], 4);
  // Compares in both directions: the two stale tables must be flagged and the others must not be.
  // The error field is null for every table but t_failed.
  for (const auto& t : api["tables"]) {
    const std::string name = t["name"];
    EXPECT_EQ(t["stale"], name == "t_old" || name == "t_never") << name;
    EXPECT_EQ(!t["error"].is_null(), name == "t_failed") << name;
  }
  // Stays false both when the unit is missing from the list and when it is listed as not silent,
  // so one check covers both cases.
  bool silentListed = false;
  const auto fleetJson = nlohmann::json::parse(Get("/api/fleet", session).body);
  for (const auto& u : fleetJson["units"])
    if (u["code"] == silent) silentListed = u["silent"] == true;
  EXPECT_TRUE(silentListed);

  // Every active unit's tables in error, this one's among them.
  const std::string metrics = Get("/metrics").body;
  // The leading newline finds the sample line itself, since the # HELP and # TYPE lines of the
  // text format have other words before the name.
  const size_t at = metrics.find("\ntarko_tables_in_error ");
  ASSERT_NE(at, std::string::npos) << metrics;
  // 23 skips the newline, the 21 characters of the metric name and the space, leaving the number
  // for stod. Only a lower bound is certain, because units enrolled by other tests may count too.
  EXPECT_GE(std::stod(metrics.substr(at + 23)), 1) << metrics.substr(at, 40);
}

TEST_F(DashboardIntegration, ATableTurnsStaleWhenItsProofAgesPastTheThreshold) {
  AdminDatabase db(settings_);
  // Each call builds a new view with its own clock over the same rows, so nothing but the time
  // differs. The first threshold is 48 hours in seconds, the age at which a proof becomes too old.
  const auto staleOf = [&](const char* now) {
    FleetView view(db, {48 * 3600, 3600}, [now] { return std::string(now); });
    return view.Unit(world_->live.code)->summary.staleTables;
  };
  EXPECT_EQ(staleOf("2030-06-03 09:59:59"), 2);  // t_fresh's proof is 47:59:59 old
  // The proof of t_fresh dates from 2030-06-01 10:00:00 and is now 48 hours and one second old, so
  // it joins t_old and t_never. t_empty still does not count.
  EXPECT_EQ(staleOf("2030-06-03 10:00:01"), 3);
}

TEST_F(DashboardIntegration, AdminStatusPrintsTheFleetAndAUnit) {
  const auto clock = [] { return std::string(kNow); };
  std::ostringstream fleet;
  // An empty code prints the whole fleet; a unit's code prints that unit.
  PrintStatus(settings_, "", fleet, clock);
  std::ostringstream unit;
  PrintStatus(settings_, world_->live.code, unit, clock);
  // Returns the first line that begins with start, or an empty string if there is none. In
  // "a\nt_old x\n" the match is at 1, so 7 characters are taken from 2: "t_old x". The search
  // needs a newline before the line, so the very first line of a text is not found.
  const auto line = [](const std::string& text, const std::string& start) {
    const size_t at = text.find("\n" + start);
    return at == std::string::npos ? std::string()
                                   : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(line(fleet.str(), world_->silent.code).find("SILENT"), std::string::npos)
      << fleet.str();
  EXPECT_EQ(line(fleet.str(), world_->live.code).find("SILENT"), std::string::npos);
  // An empty result would also lack SILENT, so this check proves that the live unit's line was
  // really found.
  EXPECT_NE(line(fleet.str(), world_->live.code).find("203.0.113.9"), std::string::npos);
  EXPECT_NE(line(unit.str(), "t_old").find("STALE"), std::string::npos) << unit.str();
  EXPECT_EQ(line(unit.str(), "t_fresh").find("STALE"), std::string::npos);
  // All five tables are in the total, the empty and the failed one included.
  EXPECT_NE(unit.str().find("Stale tables   : 2 of 5"), std::string::npos);
  EXPECT_NE(unit.str().find("Tables in error: 1"), std::string::npos) << unit.str();
  EXPECT_NE(line(unit.str(), "t_failed")
                .find("ERROR since 2030-06-01 11:15:00: no warehouse copy at the datacenter"),
            std::string::npos)
      << unit.str();
  EXPECT_EQ(line(unit.str(), "t_fresh").find("ERROR"), std::string::npos);
  // An unknown code is an error and not an empty report.
  EXPECT_THROW(PrintStatus(settings_, "X0000000", unit, clock), std::runtime_error);
}

TEST_F(DashboardIntegration, NoAnswerCarriesASecret) {
  const std::string session = Session();
  // The answers are joined into one text, so each secret is searched for in all of them, including
  // the page of a refused sign-in.
  std::string all;
  for (const std::string& path :
       {std::string("/"), "/unit/" + world_->live.code, std::string("/api/fleet"),
        "/api/units/" + world_->live.code, std::string("/metrics"), std::string("/signin")}) {
    all += Get(path, session).body;
  }
  all += SignIn(world_->op, "not the password").body;
  // "$argon2" begins the operators' password hashes, so it catches any of them without knowing its
  // salt.
  for (const std::string& secret : {world_->live.secret, world_->silent.secret, settings_.secureKey,
                                    std::string(kPassword), std::string("$argon2")}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  // The unit's credential is stored as a hash that World does not hold, so it is read from the
  // database to be searched for.
  const std::string hash = AdminDatabase(settings_)
                               .QueryValue(
                                   "SELECT secret_hash FROM datacenter.dw_unit_credential "
                                   "WHERE hospcode = " +
                                   QuoteString(world_->live.code))
                               .value_or("?");
  EXPECT_EQ(all.find(hash), std::string::npos);
}

// Started by serve's GatewayServer with a certificate: the dashboard speaks HTTPS only, its
// cookie is Secure, and its metrics count the agents' calls by name.
TEST(DashboardTlsIntegration, TheGatewaysThirdListenerSpeaksHttps) {
  TARKO_REQUIRE_DC_SERVER();
  auto& env = GatewayEnvironment::Get();
  const World& world = Data();
  GatewaySettings s = env.settings();
  s.tlsCertFile = ::testing::TempDir() + "tarko_dashboard_test.crt";
  s.tlsKeyFile = ::testing::TempDir() + "tarko_dashboard_test.key";
  // Makes a self-signed certificate valid for one day; the openssl program must be on the path.
  // Its output is discarded, so the exit status is the only sign of failure.
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
      s.tlsKeyFile + "' -out '" + s.tlsCertFile + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  s.dashboardPort = 0;
  // Each object is declared before the ones that receive it, so the server is destroyed first and
  // the credential source last.
  DatabaseCredentialSource credentials(s);
  RequestAuthenticator authenticator(s.secureKey, credentials);
  GatewayService service(s);
  GatewayServer server(s, service, authenticator);
  server.Start();
  ASSERT_GT(server.dashboardPort(), 0);

  httplib::SSLClient tls("127.0.0.1", server.dashboardPort());
  // The certificate is self-signed, so no authority vouches for it and verification would fail.
  tls.enable_server_certificate_verification(false);
  const auto signedIn =
      tls.Post("/signin", httplib::Params{{"name", world.op}, {"password", kPassword}});
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 303);
  EXPECT_NE(signedIn->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  httplib::Client plain("127.0.0.1", server.dashboardPort());
  const auto refused = plain.Get("/signin");
  // Plain HTTP on the TLS port may end without a reply or with an error status; both count as
  // refused, and only a 200 would fail.
  EXPECT_TRUE(!refused || refused->status != 200);

  const testing::Unit& a = env.a();
  wire::WireValue v;
  // Exactly one agent call goes to this server, which is why the counter below must read 1.
  EXPECT_EQ(
      testing::TestClient(server.cdsPort(), true)
          .Call(testing::GetCDSDBCall(a.code, "dw_" + a.code, "select 1 as cc"), env.AuthOf(a), &v)
          .status,
      200);
  const auto metrics = tls.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("tarko_requests_total{call=\"CDS:GetCDSDB\"} 1"), std::string::npos)
      << metrics->body.substr(0, 2000);
  EXPECT_NE(metrics->body.find("tarko_pool_idle_connections"), std::string::npos);
  // Stop and Wait come before the end of the test, while the service and authenticator given to
  // the server still exist.
  server.Stop();
  server.Wait();
}

}  // namespace
}  // namespace tarko::datacenter
