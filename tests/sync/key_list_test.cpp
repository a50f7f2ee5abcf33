/*
 * Pins how key values turn into SQL text. A column's name and type choose bare or quoted form, and
 * the value then has to qualify for the bare form itself. The resulting literals are joined by
 * commas into lists of at most 500 keys. No database is involved, and quoted results are compared
 * with EngineStringLiteral, so its escaping is taken as given.
 */
#include "sync/key_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync {
namespace {

TEST(KeyListTest, OnlyPlainIntegersGoBare) {
  struct Case {
    std::string value;
    KeyQuoting quoting;
    bool bare;
  };
  // Bare is a request, not a promise: "12 or 1=1", "1e3" and the empty string still come out
  // quoted, so no text can leave its place in the SQL.
  const Case cases[] = {
      {"123", KeyQuoting::Bare, true},        {"-7", KeyQuoting::Bare, true},
      {"12 or 1=1", KeyQuoting::Bare, false}, {"", KeyQuoting::Bare, false},
      {"1e3", KeyQuoting::Bare, false},       {"123", KeyQuoting::Quoted, false},
      {"O'Brien", KeyQuoting::Quoted, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyLiteral(c.value, c.quoting),
              c.bare ? c.value : dataaccess::EngineStringLiteral(c.value))
        << c.value;
}

TEST(KeyListTest, QuotingFollowsKeyNameAndType) {
  EXPECT_EQ(SendKeyQuoting("vn", "int"), KeyQuoting::Bare);
  // The type alone does not decide: this name is quoted even as int.
  EXPECT_EQ(SendKeyQuoting("row_guid", "int"), KeyQuoting::Quoted);
  EXPECT_EQ(SendKeyQuoting("vn", "bigint"), KeyQuoting::Quoted);
  EXPECT_EQ(SendKeyQuoting("vn", "varchar"), KeyQuoting::Quoted);
  EXPECT_EQ(DeleteKeyQuoting("int"), KeyQuoting::Bare);
  EXPECT_EQ(DeleteKeyQuoting("varchar"), KeyQuoting::Quoted);
}

TEST(KeyListTest, ListsAreBoundedAndNeverEmpty) {
  const auto keys = [](int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(std::to_string(i));
    return v;
  };
  EXPECT_TRUE(KeyLists({}, KeyQuoting::Bare).empty());
  const auto one = KeyLists(keys(500), KeyQuoting::Bare);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text.substr(0, 6), "0,1,2,");
  EXPECT_EQ(one[0].count, 500u);
  // 1001 keys split as 500 + 500 + 1, so the last list holds only key 1000.
  const auto three = KeyLists(keys(1001), KeyQuoting::Bare);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1].count, 500u);
  EXPECT_EQ(three[2].text, "1000");
  EXPECT_EQ(three[2].count, 1u);
  // A value holding the separator is still one key.
  const auto quoted = KeyLists({"a,b", "c"}, KeyQuoting::Quoted);
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0].count, 2u);
}

}  // namespace
}  // namespace tarko::sync
