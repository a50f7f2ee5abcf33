// The dashboard's parts without a server: the fleet's order and filter, sessions and the sign-in
// limit on a test clock, operator password hashes, the metrics text and the page escaping.
#include <gtest/gtest.h>

#include <chrono>

#include "datacenter/dashboard/dashboard_pages.h"
#include "datacenter/dashboard/dashboard_sessions.h"
#include "datacenter/dashboard/fleet_filter.h"
#include "datacenter/dashboard/gateway_metrics.h"
#include "datacenter/dashboard/operator_password.h"

namespace tarko::datacenter {
namespace {

// Builds a summary with just the fields these tests sort, filter or print. An empty heartbeat
// means that the unit was never heard, and the state is the same for all.
UnitSummary U(std::string code, std::string name, std::string heartbeat, int stale, bool silent,
              std::string address = "") {
  UnitSummary u;
  u.code = std::move(code);
  u.name = std::move(name);
  u.lastHeartbeat = std::move(heartbeat);
  u.staleTables = stale;
  u.silent = silent;
  u.state = "active";
  u.publicAddress = std::move(address);
  return u;
}

// Joins the codes with commas, so one string comparison checks both which units remain and their
// order. No units give an empty string.
std::string Codes(const std::vector<UnitSummary>& units) {
  std::string out;
  for (const auto& u : units) out += (out.empty() ? "" : ",") + u.code;
  return out;
}

TEST(FleetFilter, SortsAndFilters) {
  // Deliberately not in code order, so a result left unsorted would fail the first case.
  const std::vector<UnitSummary> fleet = {
      U("10002", "Beta clinic", "2026-01-02 10:00:00", 0, false, "203.0.113.7"),
      U("10001", "Alpha hospital", "", 2, true),
      U("10003", "Gamma station", "2026-01-01 09:00:00", 1, true),
  };
  // The query's fields are the sort column, descending or not, the search text and the condition.
  struct Case {
    FleetQuery query;
    std::string expected;
  };
  // By heartbeat, the empty text sorts before any date, so 10001 leads. By stale tables
  // descending, the counts 2, 1, 0 give 10001, 10003, 10002. An unknown column falls back to the
  // code. "beta" finds 10002, which is not silent, so adding that condition leaves nothing.
  const std::vector<Case> cases = {
      {{"code", false, "", ""}, "10001,10002,10003"},
      {{"code", true, "", ""}, "10003,10002,10001"},
      {{"heartbeat", false, "", ""}, "10001,10003,10002"},  // never first
      {{"stale", true, "", ""}, "10001,10003,10002"},
      {{"no-such-column", false, "", ""}, "10001,10002,10003"},
      {{"code", false, "", "silent"}, "10001,10003"},
      {{"code", false, "", "stale"}, "10001,10003"},
      {{"code", false, "ALPHA", ""}, "10001"},      // name, any letter case
      {{"code", false, "203.0.113", ""}, "10002"},  // address
      {{"code", false, "beta", "silent"}, ""},      // both conditions
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(ArrangeFleet(fleet, c.query)), c.expected)
        << c.query.sort << " " << c.query.text << " " << c.query.only;
  }
}

// A clock that moves only when a test changes now. The function from Fn() points back to this
// object and reads now at each call, so the clock must outlive the sessions; the tests declare it
// first.
class TestClock {
 public:
  std::chrono::steady_clock::time_point now{};
  DashboardSessions::Clock Fn() {
    return [this] { return now; };
  }
};

TEST(DashboardSessions, ATokenLivesForItsLifetimeOnlyAndCannotBeForged) {
  TestClock clock;
  DashboardSessions sessions(std::chrono::minutes(10), {}, clock.Fn());
  const std::string token = sessions.Open("alice");
  EXPECT_EQ(sessions.Find(token), "alice");
  // Of the right length but never issued, so it is the lookup that refuses it and not its shape.
  EXPECT_FALSE(sessions.Find(std::string(token.size(), '0')));  // forged
  EXPECT_FALSE(sessions.Find(token.substr(1)));                 // malformed
  EXPECT_FALSE(sessions.Find(""));
  clock.now += std::chrono::minutes(9);
  EXPECT_EQ(sessions.Find(token), "alice");
  // Exactly ten minutes after Open the token is already dead. The successful Find at nine minutes
  // did not extend it: the lifetime counts from the sign-in, not from the last use.
  clock.now += std::chrono::minutes(1);
  EXPECT_FALSE(sessions.Find(token));  // expired

  const std::string other = sessions.Open("bob");
  sessions.Close(other);
  EXPECT_FALSE(sessions.Find(other));
}

TEST(DashboardSessions, FailedSignInsAreLimitedPerAddressAndPerName) {
  TestClock clock;
  // Three failures within 15 minutes use up an address or a name, each counted on its own.
  DashboardSessions sessions(std::chrono::minutes(10), {3, std::chrono::minutes(15)}, clock.Fn());
  for (int i = 0; i < 3; ++i) {
    // Asked before each failure is recorded: after two failures the third attempt is still
    // allowed, and only the third failure closes the door.
    EXPECT_TRUE(sessions.SignInAllowed("10.0.0.1", "alice"));
    sessions.SignInFailed("10.0.0.1", "alice");
  }
  EXPECT_FALSE(sessions.SignInAllowed("10.0.0.1", "carol"));  // the address is spent
  EXPECT_FALSE(sessions.SignInAllowed("10.0.0.2", "alice"));  // so is the name
  // Neither this address nor this name has a failure; being refused from the spent address above
  // did not count against carol.
  EXPECT_TRUE(sessions.SignInAllowed("10.0.0.2", "carol"));
  // The clock stood still during the failures, so they are now exactly 15 minutes old, and at that
  // age they no longer count.
  clock.now += std::chrono::minutes(15);  // the window moved past the failures
  EXPECT_TRUE(sessions.SignInAllowed("10.0.0.1", "alice"));
}

TEST(OperatorPassword, HashesAreSaltedAndChecked) {
  const std::string hash = HashOperatorPassword("correct horse battery");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(hash.find("correct"), std::string::npos);
  EXPECT_NE(HashOperatorPassword("correct horse battery"), hash);  // a new salt each time
  EXPECT_TRUE(OperatorPasswordMatches(hash, "correct horse battery"));
  EXPECT_FALSE(OperatorPasswordMatches(hash, "correct horse batterY"));
  // A stored text that is no hash gives false and does not throw.
  EXPECT_FALSE(OperatorPasswordMatches("not a hash", "correct horse battery"));
  // The decoy must not match even an empty password.
  EXPECT_FALSE(OperatorPasswordMatches(DecoyOperatorHash(), ""));
  EXPECT_THROW(HashOperatorPassword("short"), std::invalid_argument);
}

TEST(GatewayMetrics, CountsByCallWithBoundedLabels) {
  GatewayMetrics metrics;
  // Buckets are cumulative: 0.003 s falls under 0.005 and is counted again in every larger one, so
  // the 0.25 bucket holds both requests while the 0.005 bucket holds one.
  metrics.Request("CDS:GetCDSDB", 0.003);
  metrics.Request("CDS:GetCDSDB", 0.2);
  metrics.Request("CDS:\"}\nevil", 0.01);  // a made-up name cannot break the text format
  metrics.AuthFailure("gateway");
  // Gauges are not stored in the metrics; their present values are passed in each time the text is
  // made.
  const std::string text = metrics.Text({{"tarko_units_seen", "Units seen.", 2}});
  EXPECT_NE(text.find("tarko_requests_total{call=\"CDS:GetCDSDB\"} 2\n"), std::string::npos);
  EXPECT_NE(
      text.find("tarko_request_duration_seconds_bucket{call=\"CDS:GetCDSDB\",le=\"0.005\"} 1\n"),
      std::string::npos);
  EXPECT_NE(
      text.find("tarko_request_duration_seconds_bucket{call=\"CDS:GetCDSDB\",le=\"0.25\"} 2\n"),
      std::string::npos);
  // The unknown name is counted under "other", so callers cannot add labels without bound, and
  // none of its text reaches the output.
  EXPECT_NE(text.find("tarko_requests_total{call=\"other\"} 1\n"), std::string::npos);
  EXPECT_EQ(text.find("evil"), std::string::npos);
  EXPECT_NE(text.find("tarko_auth_failures_total{listener=\"gateway\"} 1\n"), std::string::npos);
  // A listener without failures is still printed, with 0.
  EXPECT_NE(text.find("tarko_auth_failures_total{listener=\"dashboard\"} 0\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE tarko_units_seen gauge\ntarko_units_seen 2\n"), std::string::npos);
}

TEST(DashboardPages, EscapeMarkupAndShowThaiTextAsUtf8) {
  // Each character is escaped once: the & of &lt; is not escaped again.
  EXPECT_EQ(Html("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  // Six single-byte Thai characters become the same text in UTF-8.
  EXPECT_EQ(Html("\xca\xc7\xd1\xca\xb4\xd5"), "สวัสดี");
  UnitSummary u = U("10001", "<script>alert(1)</script>", "", 0, true);
  // Both the unit's name and the operator's name contain markup, since each reaches the page by
  // its own way and must be escaped there.
  Fleet fleet{"2026-01-01 00:00:00", {u}};
  const std::string page = FleetPage(fleet, fleet.units, {}, {"op<1>", 48, 60});
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("op&lt;1&gt;"), std::string::npos);
}

}  // namespace
}  // namespace tarko::datacenter
