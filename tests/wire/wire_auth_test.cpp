/*
 * Signs requests with a unit's credentials, turns the headers into what a receiver would hold, and
 * hands them to a verifier that throws WireError on refusal. The time is an argument on both
 * sides, so age limits are tested without waiting. A verifier remembers the nonces it has
 * accepted, so the replay test uses one verifier twice while each tampered case gets its own. The
 * nonce cache and the salted secret hash are also tested alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "wire/request_signing.h"
#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

constexpr int64_t kNow = 1'800'000'000;

// The values are given by position, so their order must stay that of ReceivedAuth. A header that
// is absent becomes an empty string, because operator[] on the map creates it.
ReceivedAuth ToReceived(const HeaderList& headers) {
  std::map<std::string, std::string> h(headers.begin(), headers.end());
  return {h["X-Tarko-Unit"], h["X-Tarko-Secret"], h["X-Tarko-Time"], h["X-Tarko-Nonce"],
          h["X-Tarko-Signature"]};
}

TEST(WireAuth, KnownHmacAndDigest) {
  // RFC 4231 test case 2.
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Method, path, time, nonce, unit and body digest are joined by newlines, with none at the end.
  // The last part is the digest of the empty body checked just above.
  EXPECT_EQ(CanonicalRequest("POST", "/CDS", "5", "n", "10669", ""),
            "POST\n/CDS\n5\nn\n10669\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(WireAuth, SignedRequestVerifiesOnceOnly) {
  const Credentials cred{"10669", std::string(64, 'a'), "key-13-chars!"};
  RequestVerifier verifier("key-13-chars!");
  const std::string nonce = RandomNonce();
  ASSERT_EQ(nonce.size(), 32u);
  const auto auth = ToReceived(SignRequest(cred, "POST", "/CDS", "body", kNow, nonce));
  EXPECT_EQ(auth.secret, cred.secret);
  EXPECT_NO_THROW(verifier.Verify("POST", "/CDS", auth, "body", kNow + 10));
  // Nothing differs from the accepted call, so only the remembered nonce can refuse this one.
  EXPECT_THROW(verifier.Verify("POST", "/CDS", auth, "body", kNow + 10), WireError);  // replay
}

TEST(WireAuth, TamperedOrStaleRequestsAreRefused) {
  const Credentials cred{"10669", "s", "key-13-chars!"};
  const auto signedWith = [&](int64_t when) {
    return ToReceived(SignRequest(cred, "POST", "/CDS", "body", when, RandomNonce()));
  };
  struct Case {
    const char* what;
    ReceivedAuth auth;
    std::string body = "body";
    std::string path = "/CDS";
    std::string key = "key-13-chars!";
  };
  std::vector<Case> cases;
  cases.push_back({"other body", signedWith(kNow), "bodY"});
  cases.push_back({"other path", signedWith(kNow), "body", "/datasnap/rest/TDWServerMethods/X"});
  cases.push_back({"other key", signedWith(kNow), "body", "/CDS", "key-13-chars?"});
  // One second beyond the limit on either side; the edge check below accepts a request exactly 300
  // s old.
  cases.push_back({"too old", signedWith(kNow - 301)});
  cases.push_back({"too new", signedWith(kNow + 301)});
  auto otherUnit = signedWith(kNow);
  otherUnit.unit = "10670";
  cases.push_back({"other unit", otherUnit});
  auto badNonce = signedWith(kNow);
  badNonce.nonce = "xyz";
  cases.push_back({"bad nonce", badNonce});
  auto badTime = signedWith(kNow);
  badTime.time = "12a";
  cases.push_back({"bad time", badTime});
  for (const auto& c : cases) {
    // Body, path and key default to the signed values, so a case names only what it changes.
    RequestVerifier verifier(c.key);
    EXPECT_THROW(verifier.Verify("POST", c.path, c.auth, c.body, kNow), WireError) << c.what;
  }
  RequestVerifier edge("key-13-chars!");
  EXPECT_NO_THROW(edge.Verify("POST", "/CDS", signedWith(kNow - 300), "body", kNow));
}

TEST(WireAuth, NonceIsForgottenAfterItsTime) {
  NonceCache cache(600, 2);
  EXPECT_TRUE(cache.Insert("u1", "a", 0));
  // At 599 the nonce from time 0 is still held, and this refused try does not renew it, or the
  // last line at 600 would fail.
  EXPECT_FALSE(cache.Insert("u1", "a", 599));
  EXPECT_TRUE(cache.Insert("u1", "b", 1));
  EXPECT_FALSE(cache.Insert("u1", "c", 2));  // u1's share is full
  EXPECT_TRUE(cache.Insert("u2", "c", 2));   // another unit's is not
  EXPECT_TRUE(cache.Insert("u2", "a", 2));   // the same nonce in another unit is its own
  EXPECT_TRUE(cache.Insert("u1", "a", 600));
}

TEST(WireAuth, SaltedSecret) {
  const std::string stored = SaltedSecretHash("salt", "secret");
  EXPECT_TRUE(SecretMatches("salt", stored, "secret"));
  EXPECT_FALSE(SecretMatches("salt", stored, "secreT"));
  EXPECT_FALSE(SecretMatches("pepper", stored, "secret"));
  EXPECT_THROW(RequestVerifier(""), WireError);
}

}  // namespace
}  // namespace tarko::wire
