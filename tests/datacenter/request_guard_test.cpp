// The gateway's guards that need no server: what a refused request leaves behind in the replay
// cache, and how refusals reach the log.
#include <gtest/gtest.h>

#include <map>

#include "datacenter/core/call_error.h"
#include "datacenter/core/unit_secret.h"
#include "datacenter/security/refusal_log.h"
#include "datacenter/security/request_authenticator.h"
#include "datacenter/security/statement_guard.h"
#include "wire/wire_error.h"

namespace tarko::datacenter {
namespace {

// Requests are signed in memory and checked by RequestAuthenticator at one fixed time, so the
// outcome turns on unit, secret and nonce rather than on the clock. FixedCredentials supplies the
// stored hashes, while the ReplayCache fixture keeps the matching plain secrets for signing. The
// refusal log gets made-up times and the statement guard plain SQL strings.
constexpr int64_t kNow = 1'800'000'000;
constexpr const char* kKey = "T3st-Key.2026";

class FixedCredentials : public CredentialSource {
 public:
  // An unknown code gives nullopt, which the authenticator must turn into an AuthError, as the
  // "Z9" case checks.
  std::optional<StoredSecret> Find(const std::string& code) override {
    auto it = units.find(code);
    if (it == units.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, StoredSecret> units;
};

struct SignedRequest {
  std::string unit;
  wire::ReceivedAuth auth;
  std::string body = "body";

  // Method and path must equal those signed in Signed(); otherwise the signature fails and the
  // tests that expect a refusal would pass for the wrong reason.
  RequestToCheck ToCheck() const { return {"POST", "/CDS", auth, body, "127.0.0.1"}; }
};

SignedRequest Signed(const std::string& unit, const std::string& secret, const std::string& nonce) {
  SignedRequest r{unit, {}};
  std::map<std::string, std::string> h;
  // Headers are gathered by name, so their order does not matter; a name that is missing would
  // read as an empty string below.
  for (auto& [k, v] :
       wire::SignRequest({unit, secret, kKey}, "POST", "/CDS", r.body, kNow, nonce)) {
    h[k] = v;
  }
  r.auth = {h["X-Tarko-Unit"], h["X-Tarko-Secret"], h["X-Tarko-Time"], h["X-Tarko-Nonce"],
            h["X-Tarko-Signature"]};
  return r;
}

class ReplayCache : public ::testing::Test {
 protected:
  // The secrets are declared below but already initialized here, since members are built before
  // the constructor body runs.
  ReplayCache() {
    credentials_.units["A1"] = HashUnitSecret(secretA_);
    credentials_.units["B1"] = HashUnitSecret(secretB_);
  }
  std::string secretA_ = NewUnitSecret();
  std::string secretB_ = NewUnitSecret();
  FixedCredentials credentials_;
};

TEST_F(ReplayCache, OnlyFullyAuthenticatedRequestsUseUpANonce) {
  RequestAuthenticator auth(kKey, credentials_);
  const std::string nonce = wire::RandomNonce();
  // The shared key with a wrong secret, and an unknown unit: refused, nonce not recorded.
  EXPECT_THROW(auth.Authenticate(Signed("A1", NewUnitSecret(), nonce).ToCheck(), kNow), AuthError);
  EXPECT_THROW(auth.Authenticate(Signed("Z9", secretA_, nonce).ToCheck(), kNow), AuthError);
  // Accepted only if both refusals above left this same nonce unrecorded; the repeat that follows
  // is then refused as a replay.
  EXPECT_EQ(auth.Authenticate(Signed("A1", secretA_, nonce).ToCheck(), kNow).code, "A1");
  EXPECT_THROW(auth.Authenticate(Signed("A1", secretA_, nonce).ToCheck(), kNow), AuthError);
}

TEST_F(ReplayCache, OneUnitFillingItsShareLeavesOthersServed) {
  wire::VerifierOptions options;
  options.maxNonces = 3;
  RequestAuthenticator auth(kKey, credentials_, options);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NO_THROW(auth.Authenticate(Signed("A1", secretA_, wire::RandomNonce()).ToCheck(), kNow));
  }
  // The nonce is fresh, so this refusal comes from the limit of 3 and not from a replay.
  EXPECT_THROW(auth.Authenticate(Signed("A1", secretA_, wire::RandomNonce()).ToCheck(), kNow),
               AuthError);
  // B1 still gets in although A1 has used up its 3, so the limit is counted per unit.
  EXPECT_NO_THROW(auth.Authenticate(Signed("B1", secretB_, wire::RandomNonce()).ToCheck(), kNow));
}

TEST(RefusalLog, AFloodIsCountedNotWrittenLineByLine) {
  RefusalLog log(2, std::chrono::seconds(60));
  const auto t0 = RefusalLog::Clock::time_point{} + std::chrono::hours(1);
  std::vector<size_t> written;
  // Note returns the lines to write: with a limit of 2, five calls give 1, 1, 0, 0, 0 lines,
  // leaving 3 held back.
  for (int i = 0; i < 5; ++i) written.push_back(log.Note("refused", t0).size());
  EXPECT_EQ(written, (std::vector<size_t>{1, 1, 0, 0, 0}));
  // At 61 seconds the 60-second window is over, so the count 5 - 2 = 3 comes out ahead of the new
  // line.
  const auto later = log.Note("refused again", t0 + std::chrono::seconds(61));
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0], "3 more refused requests were not logged one by one");
  EXPECT_EQ(later[1], "refused again");
}

TEST(StatementGuard, AccountChangesAndFilePathsAreRefusedInEveryDisguise) {
  const char* refused[] = {
      "SET PASSWORD = PASSWORD('x')",
      "set password for current_user() = 'x'",
      "SET/**/PASSWORD = 'x'",
      "SET STATEMENT max_statement_time=0 FOR SET PASSWORD = 'x'",
      "/*!SET PASSWORD = 'x'*/",
      "/*M!100100 SET PASSWORD = 'x' */",
      "SET -- comment\nPASSWORD = 'x'",
      "ALTER USER CURRENT_USER() IDENTIFIED BY 'x'",
      "GRANT SELECT ON t TO someone IDENTIFIED BY 'x'",
      "CREATE TABLE t (a INT) ENGINE=InnoDB DATA DIRECTORY='/tmp'",
      "create table t (a int) engine=MyISAM index directory = '/tmp' data directory='/tmp'",
      "CREATE TABLE t (a INT) /*!50100 DATA DIRECTORY='/tmp' */",
      "ALTER TABLE t PARTITION BY HASH(a) (PARTITION p0 DATA\tDIRECTORY '/tmp')",
      // Without backslash escapes the text ends at the backslash and the rest is code.
      "CREATE TABLE t (a VARCHAR(3) DEFAULT 'x\\') DATA DIRECTORY='/tmp' -- '",
  };
  for (const char* sql : refused) {
    EXPECT_THROW(RequireUnitStatementAllowed(sql), CallError) << sql;
  }
  // Here the guarded words stand only in literals, quoted names, comments or as ordinary columns.
  // In "1--1" no space follows the dashes, so MySQL reads arithmetic, not a comment.
  const char* allowed[] = {
      "select * from dc_visit where note = 'SET PASSWORD' and hn = \"DATA DIRECTORY\"",
      "select `data`, `directory` from t",
      "select data, directory from t /* set password */",
      "update online_etl set send_status = 'ok' where hospcode = 'A1'",
      "select password from opduser",
      "select 1--1",
  };
  for (const char* sql : allowed) {
    EXPECT_NO_THROW(RequireUnitStatementAllowed(sql)) << sql;
  }
}

}  // namespace
}  // namespace tarko::datacenter
