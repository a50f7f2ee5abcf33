// Delta keys: the form a gateway accepts is exactly the form an agent draws, and every delta
// gets its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "wire/cds_calls.h"
#include "wire/delta_key.h"

namespace tarko::wire {
namespace {

TEST(DeltaKeyTest, NewKeysAreValidAndDistinct) {
  std::set<std::string> keys;
  // The set drops repeats, so its size is 100 at the end only if no two of the drawn keys were
  // equal.
  for (int i = 0; i < 100; ++i) {
    const std::string key = NewDeltaKey();
    EXPECT_TRUE(IsValidDeltaKey(key)) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 100u);
}

TEST(DeltaKeyTest, OnlyThirtyTwoLowerCaseHexDigitsAreAKey) {
  // Cutting one letter off gives 31 and adding one gives 33, so both sides of the length limit are
  // tried.
  const std::string good(32, 'a');
  struct Case {
    std::string key;
    bool valid;
  } cases[] = {
      {good, true},
      {"0123456789abcdef0123456789abcdef", true},
      {"", false},
      {good.substr(1), false},
      {good + "a", false},
      {"0123456789ABCDEF0123456789abcdef", false},
      {"{01234567-89ab-cdef-0123-456789ab}", false},
      {std::string(31, 'a') + "'", false},
      {std::string(31, 'a') + std::string(1, '\0'), false},
  };
  // The cases ending in a quote or a NUL are 32 bytes long, so their length cannot get them
  // refused; only the check of each digit can.
  for (const Case& c : cases) EXPECT_EQ(IsValidDeltaKey(c.key), c.valid) << c.key;
}

TEST(DeltaKeyTest, UpdateCallsCarryTheKeyLast) {
  const RemoteCall db = UpdateCDSDBCall("10669", "dw_10669", "select * from t", "text", "k");
  ASSERT_EQ(db.params.size(), 6u);
  EXPECT_EQ(db.params.back().first, kDeltaKeyParam);
  EXPECT_EQ(db.Find(kDeltaKeyParam)->text, "k");
  EXPECT_EQ(UpdateCDSCall("select * from t", "text", "k").Find(kDeltaKeyParam)->text, "k");
  // An empty key leaves the parameter out altogether: Find gives null, not an empty value.
  EXPECT_EQ(UpdateCDSCall("select * from t", "text", "").Find(kDeltaKeyParam), nullptr);
}

}  // namespace
}  // namespace tarko::wire
