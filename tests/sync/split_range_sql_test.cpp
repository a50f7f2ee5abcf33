// Statement pieces of the split modes and the grouped range signatures' answer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "dataaccess/packet/field_builders.h"
#include "sync/range_signatures.h"
#include "sync/split_range_sql.h"

namespace tarko::sync {
namespace {

const SplitKey kId{"id", SplitKeyKind::Integer};
const SplitKey kVn{"vn", SplitKeyKind::NumericText};
const SplitKey kExt{"wdx_guid_ext", SplitKeyKind::Text};

TEST(SplitRangeSql, RangeConditionsPerKeyKind) {
  EXPECT_EQ(RangeCondition(kId, {"1", "500"}), "`id` between 1 and 500");
  // Numbers compared with text: the range runs up to the next range's first key, and holds
  // whole-number texts only.
  EXPECT_EQ(RangeCondition(kVn, {"1", "500"}),
            "`vn` regexp '^ *[+]?[0-9]+ *$' and locate(char(10), `vn`) = 0 and `vn` >= 1 and "
            "`vn` < 501");
  EXPECT_EQ(RangeCondition(kExt, {"12", "13"}),
            "`wdx_guid_ext` >= '12' and `wdx_guid_ext` <= '13'");
  // A bound from the data with a quote cannot end the literal.
  EXPECT_EQ(RangeCondition(kExt, {"1'", "2"}),
            "`wdx_guid_ext` >= _tis620 X'3127' and `wdx_guid_ext` <= '2'");
  EXPECT_EQ(SpanCondition(kId, {{"1", "5"}, {"6", "9"}}), "`id` between 1 and 9");
  // A key named by a reserved word stands as a name.
  EXPECT_EQ(RangeCondition({"desc", SplitKeyKind::Integer}, {"1", "2"}), "`desc` between 1 and 2");
}

TEST(SplitRangeSql, RangeIndexFindsTheRangeOfARow) {
  const std::vector<KeyRange> three{{"1", "5"}, {"6", "9"}, {"10", "20"}};
  EXPECT_EQ(RangeIndexExpression(kId, three), "interval(`id`,6,10)");
  EXPECT_EQ(RangeIndexExpression(kId, {{"1", "5"}}), "0");
  EXPECT_EQ(RangeIndexExpression(kExt, {{"1", "2"}, {"20", "3"}, {"30", "4"}}),
            "if(`wdx_guid_ext`>='20',if(`wdx_guid_ext`>='30',2,1),0)");
}

TEST(SplitRangeSql, NamesAndWholeNumbers) {
  EXPECT_NO_THROW(RequirePlainName("ovst_2$", "table name"));
  for (const char* bad : {"", "a b", "t;drop", "a`b", "x.y"})
    EXPECT_THROW(RequirePlainName(bad, "table name"), std::invalid_argument) << bad;
  const struct {
    const char* text;
    bool whole;
    int64_t value;
  } numbers[] = {{" 12 ", true, 12},
                 {"+7", true, 7},
                 {"-3", true, -3},
                 {"12.5", false, 0},
                 {"", false, 0},
                 {"1e3", false, 0},
                 {"99999999999999999999", false, 0}};
  for (const auto& n : numbers) {
    int64_t v = 0;
    EXPECT_EQ(ParseWholeNumber(n.text, v), n.whole) << n.text;
    if (n.whole) {
      EXPECT_EQ(v, n.value) << n.text;
    }
  }
}

TEST(RangeSignatures, AnswerRowsLandOnTheirRanges) {
  packet::DataPacket answer;
  answer.fields = {packet::MakeIntField("g", 8), packet::MakeStringField("sig", 200)};
  for (const auto& [r, sig] :
       std::vector<std::pair<int64_t, std::string>>{{2, "123"}, {0, "456"}, {7, "out of range"}}) {
    packet::RowWriter w = answer.appendRow();
    w.set(r);
    w.set(sig);
    w.finish();
  }
  packet::RowWriter w = answer.appendRow();
  w.set(int64_t{1});
  w.setNull();
  w.finish();
  EXPECT_EQ(RangeSignatures(answer, 4), (std::vector<std::string>{"456", "", "123", ""}));
  // The grouped statement groups by the range index over the span of the ranges.
  const std::string sql = RangeSignaturesSql("`dw_1`.`t`", "id,v", kId, {{"1", "5"}, {"6", "9"}});
  EXPECT_NE(sql.find("interval(`id`,6) as g"), std::string::npos) << sql;
  EXPECT_NE(sql.find("from `dw_1`.`t` where `id` between 1 and 9"), std::string::npos) << sql;
  EXPECT_NE(sql.find("group by 1"), std::string::npos) << sql;
}

}  // namespace
}  // namespace tarko::sync
