/*
 * Compares CycleLiteral's output with exact SQL text: digits and the empty string stay in double
 * quotes, while quotes, backslashes and TIS-620 bytes become hex.
 */
#include "sync/cycle_literal.h"

#include <gtest/gtest.h>

namespace tarko::sync {
namespace {

// The bytes of a'b are 61 27 62, so its hex form holds no quote character.
TEST(CycleLiteral, PlainCodesStayReadableOthersCannotEndTheLiteral) {
  const struct {
    std::string value;
    std::string literal;
  } cases[] = {
      {"10677", "\"10677\""},
      {"", "\"\""},
      {"1\"; drop table x; --", "_tis620 X'31223B2064726F70207461626C6520783B202D2D'"},
      {"a'b", "_tis620 X'612762'"},
      {"a\\b", "_tis620 X'615C62'"},
      {"\xca\xc7", "_tis620 X'CAC7'"},  // TIS-620 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(CycleLiteral(c.value), c.literal) << c.value;
}

}  // namespace
}  // namespace tarko::sync
