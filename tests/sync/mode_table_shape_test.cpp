#include "sync/mode_table_shape.h"

#include <gtest/gtest.h>

#include "dataaccess/packet/field_builders.h"

namespace tarko::sync {
namespace {

// Rows of a local "describe": Field and Type.
packet::DataPacket Describe(const std::vector<std::pair<std::string, std::string>>& columns) {
  packet::DataPacket p;
  p.fields = {packet::MakeStringField("Field", 64), packet::MakeStringField("Type", 64)};
  for (const auto& [name, type] : columns) {
    packet::RowWriter row = p.appendRow();
    row.set(name);
    row.set(type);
    row.finish();
  }
  return p;
}

TEST(ModeTableShapeTest, SignatureColumnsKeepTheKeyFirstAndOnlyComparableSharedColumns) {
  const packet::DataPacket describe = Describe({
      {"vstdate", "date"},
      {"id", "int(11)"},          // the key: first, once
      {"note", "mediumtext"},     // text
      {"photo", "LONGBLOB"},      // blob, any letter case
      {"wdx_guid", "char(38)"},   // the GUID column
      {"ref_guid", "char(38)"},   // a name with "guid"
      {"row_id", "varchar(38)"},  // the GUID column under another name
      {"score", "double"},        // doubles stay in this list
      {"Amount", "decimal(8,2)"},
      {"local_only", "int(11)"},  // not in the warehouse
  });
  EXPECT_EQ(ModeSignatureColumns(describe,
                                 {"ID", "vstdate", "note", "photo", "wdx_guid", "ref_guid",
                                  "row_id", "score", "amount", "hospcode"},
                                 "id", "row_id"),
            "id,vstdate,row_id,score,Amount");
  EXPECT_EQ(ModeSignatureColumns(Describe({}), {}, "id", "wdx_guid"), "id");
}

}  // namespace
}  // namespace tarko::sync
