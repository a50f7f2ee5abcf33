// Reads and delta application through the real gateway: inserts, edits, deletes and inserts of
// existing keys land exactly, Thai TIS-620 bytes and NULLs included, on both transports.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "dataaccess/mysql/delta_builder.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/value_convert.h"
#include "datacenter/database/admin_database.h"
#include "gateway_fixture.h"
#include "wire/datasnap_json.h"

namespace tarko::datacenter::testing {
namespace {

using packet::DataPacket;
using packet::Value;
using wire::ValueKind;
using wire::WireValue;
using Cell = std::optional<std::string>;

const std::string kThai1 = "\xca\xc7\xd1\xca\xb4\xd5";          // greeting
const std::string kThai2 = "\xe2\xc3\xa7\xbe\xd2\xba\xe0\xa4";  // hospital, with a 0xe0 byte
const std::string kThai3 = "\xa1\xa2\xa3 \xef\xf0\xf9";

class GatewayDataIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_DC_SERVER();
    env_ = &GatewayEnvironment::Get();
    db_ = "dw_" + env_->a().code;
    env_->admin().Execute("DELETE FROM " + db_ + ".dc_visit");
    env_->admin().Execute("DELETE FROM " + db_ + ".dc_nokey");
  }

  WireValue Call(const wire::RemoteCall& call) {
    WireValue v;
    const HttpAnswer a = env_->cds().Call(call, env_->AuthOf(env_->a()), &v);
    EXPECT_EQ(a.status, 200) << a.body;
    return v;
  }

  DataPacket Read(const std::string& sql) {
    const WireValue v = Call(GetCDSDBCall(env_->a().code, db_, sql));
    EXPECT_EQ(v.kind, ValueKind::String) << v.text;
    return packet::DatasetTextToPacket(v.text).packet;
  }

  int64_t Apply(const std::string& provider, const DataPacket& delta) {
    const WireValue v =
        Call(UpdateCDSDBCall(env_->a().code, db_, provider, packet::PacketToDatasetText(delta)));
    EXPECT_EQ(v.kind, ValueKind::Integer) << v.text;
    return v.integer;
  }

  // A row of values for the packet's fields, converted from texts the way an agent's working
  // copy would; the fields after `cells` are the unit's hospcode as the agent sets it.
  std::vector<Value> Row(const DataPacket& shape, const std::vector<Cell>& cells) const {
    std::vector<Value> row;
    for (size_t f = 0; f < shape.fieldCount(); ++f) {
      const Cell cell = f < cells.size() ? cells[f] : Cell(env_->a().code);
      row.push_back(cell ? packet::ConvertValue(shape.fields[f], Value(*cell)) : Value());
    }
    return row;
  }

  std::vector<std::vector<std::string>> Stored(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : env_->admin().QueryText(sql)) {
      std::vector<std::string> cells;
      for (const auto& c : r) cells.push_back(c.value_or("NULL"));
      out.push_back(cells);
    }
    return out;
  }

  GatewayEnvironment* env_ = nullptr;
  std::string db_;
};

TEST_F(GatewayDataIntegration, DeltasLandExactlyAndReadBackByteForByte) {
  const DataPacket shape = Read("select * from dc_visit limit 0");
  ASSERT_EQ(shape.fieldCount(), 6u);  // the warehouse copy has its hospcode column

  tarko::testing::DeltaBuilder inserts(shape.fields);
  inserts.Insert(Row(shape, {"V1", "001", kThai1, "12.50", "2024-01-31"}))
      .Insert(Row(shape, {"V2", {}, {}, {}, {}}))
      .Insert(Row(shape, {"V3", "003", kThai3, "0.05", "1900-01-01"}));
  EXPECT_EQ(Apply("select * from dc_visit  limit 0", inserts.packet()), 0);

  const std::vector<Value> v1 = Row(shape, {"V1", "001", kThai1, "12.50", "2024-01-31"});
  tarko::testing::DeltaBuilder changes(shape.fields);
  changes.Modify(v1, {{2, Value(kThai2)}, {3, Value()}})
      .Delete(Row(shape, {"V3", "003", kThai3, "0.05", "1900-01-01"}))
      // an append whose key exists already becomes an update of that row
      .Insert(Row(shape, {"V2", "002", kThai3, "7.00", "2023-12-01"}));
  EXPECT_EQ(Apply("select * from dc_visit  where vn in (\"V1\",\"V2\",\"V3\") ", changes.packet()),
            0);

  const std::vector<std::vector<std::string>> expected = {
      {"V1", "001", kThai2, "NULL", "2024-01-31"},
      {"V2", "002", kThai3, "7.00", "2023-12-01"},
  };
  EXPECT_EQ(Stored("SELECT vn, hn, note, amount, visit_date FROM " + db_ + ".dc_visit ORDER BY vn"),
            expected);

  // Through the gateway's own read: the same bytes, NULL kept as NULL.
  const DataPacket back = Read("select vn, hn, note, amount from dc_visit order by vn");
  ASSERT_EQ(back.rowCount(), 2u);
  EXPECT_EQ(std::get<std::string>(back.value(0, 2)), kThai2);
  EXPECT_EQ(back.cellState(0, 3), packet::CellState::Null);
  EXPECT_EQ(std::get<std::string>(back.value(1, 2)), kThai3);

  // A change whose row is gone does not stop the rest of its delta, which lands; the failed row
  // is answered as an error with its count and reason, never as a count alone.
  tarko::testing::DeltaBuilder stale(shape.fields);
  stale.Delete(Row(shape, {"V3", "003", kThai3, "0.05", "1900-01-01"}))
      .Insert(Row(shape, {"V4", {}, kThai1, {}, {}}));
  const WireValue refused =
      Call(UpdateCDSDBCall(env_->a().code, db_, "select * from dc_visit limit 0",
                           packet::PacketToDatasetText(stale.packet())));
  EXPECT_EQ(refused, WireValue::Exception(
                         "1 row(s) not applied at the datacenter : Row not found in `dc_visit`"));
  EXPECT_EQ(Stored("SELECT COUNT(*) FROM " + db_ + ".dc_visit")[0][0], "3");
}

// A statement the database did not really answer (here a lock wait time-out) is answered 503
// with the reason, which every agent tries again; an SQL error stays an exception answer.
TEST_F(GatewayDataIntegration, AnUnansweredStatementIs503AndAnSqlErrorAnException) {
  env_->admin().Execute("INSERT INTO " + db_ + ".dc_visit (vn, hospcode) VALUES ('V1', '" +
                        env_->a().code + "')");
  AdminDatabase holder(env_->settings());
  holder.Execute("START TRANSACTION");
  holder.Execute("UPDATE " + db_ + ".dc_visit SET note = 'held' WHERE vn = 'V1'");
  const std::string waits =
      "SET STATEMENT innodb_lock_wait_timeout=1 FOR UPDATE dc_visit SET note = 'x' WHERE vn = 'V1'";
  WireValue v;
  HttpAnswer a =
      env_->cds().Call(GetCDSDBCall(env_->a().code, db_, waits), env_->AuthOf(env_->a()), &v);
  EXPECT_EQ(a.status, 503);
  EXPECT_NE(a.body.find("database unavailable: Lock wait timeout exceeded"), std::string::npos)
      << a.body;
  a = env_->datasnap().Method("ExecuteSQLDB", {db_, waits}, env_->AuthOf(env_->a()));
  EXPECT_EQ(a.status, 503) << a.body;
  holder.Execute("ROLLBACK");

  EXPECT_EQ(Call(GetCDSDBCall(env_->a().code, db_, "select no_such_column from dc_visit")).kind,
            ValueKind::Exception);
}

// The agent's delta may flag other columns as its key (a column subset, a stale shape); the
// warehouse table's own key decides which row a change touches.
TEST_F(GatewayDataIntegration, RowsAreLocatedByTheTablesOwnKey) {
  const DataPacket shape = Read("select * from dc_visit limit 0");
  tarko::testing::DeltaBuilder inserts(shape.fields);
  inserts.Insert(Row(shape, {"V1", "001", "a", {}, {}}))
      .Insert(Row(shape, {"V2", "001", "b", {}, {}}));
  EXPECT_EQ(Apply("select * from dc_visit limit 0", inserts.packet()), 0);

  tarko::testing::DeltaBuilder changes(shape.fields);
  changes.Key({1}).Modify(Row(shape, {"V2", "001", "b", {}, {}}), {{2, Value(kThai1)}});
  EXPECT_EQ(Apply("select * from dc_visit", changes.packet()), 0);

  // Read through a column subset: no key column at all, so the old values locate the row.
  const DataPacket subset = Read("select hn, note from dc_visit where vn = \"V1\"");
  tarko::testing::DeltaBuilder byValues(subset.fields);
  byValues.Delete({Value(std::string("001")), Value(std::string("a"))});
  EXPECT_EQ(Apply("select hn, note from dc_visit", byValues.packet()), 0);
  EXPECT_EQ(Stored("SELECT vn, note FROM " + db_ + ".dc_visit ORDER BY vn"),
            (std::vector<std::vector<std::string>>{{"V2", kThai1}}));
}

TEST_F(GatewayDataIntegration, TableWithoutKeyIsMatchedOnAllOriginalValues) {
  const DataPacket shape = Read("select * from dc_nokey limit 0");
  tarko::testing::DeltaBuilder inserts(shape.fields);
  inserts.Insert(Row(shape, {"1", kThai1})).Insert(Row(shape, {{}, "x"}));
  EXPECT_EQ(Apply("select * from dc_nokey limit 0", inserts.packet()), 0);

  tarko::testing::DeltaBuilder changes(shape.fields);
  changes.Modify(Row(shape, {{}, "x"}), {{1, Value(kThai2)}}).Delete(Row(shape, {"1", kThai1}));
  EXPECT_EQ(Apply("select * from dc_nokey", changes.packet()), 0);
  EXPECT_EQ(Stored("SELECT code, label FROM " + db_ + ".dc_nokey"),
            (std::vector<std::vector<std::string>>{{"NULL", kThai2}}));
}

TEST_F(GatewayDataIntegration, ServerMethodsReadApplyAndExecute) {
  const ClientAuth auth = env_->AuthOf(env_->a());
  const DataPacket shape = Read("select * from dc_visit limit 0");
  tarko::testing::DeltaBuilder inserts(shape.fields);
  inserts.Insert(Row(shape, {"S1", "1", kThai2, {}, {}}));
  const std::string text = packet::CompressPacketString(
      packet::PacketToDatasetText(inserts.packet(), "select * from dc_visit limit 0"));

  HttpAnswer a = env_->datasnap().Method("UpdateClientDatasetCompressStringDB", {db_, text}, auth);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(wire::DecodeDataSnapResult(a.body), WireValue::Integer(0));

  a = env_->datasnap().Method("GetClientDatasetCompressStringDB",
                              {db_, "select note from dc_visit where vn = \"S1\""}, auth);
  ASSERT_EQ(a.status, 200) << a.body;
  const DataPacket rows = packet::DatasetTextToPacket(packet::DecompressPacketString(
                                                          wire::DecodeDataSnapResult(a.body).text))
                              .packet;
  ASSERT_EQ(rows.rowCount(), 1u);
  EXPECT_EQ(std::get<std::string>(rows.value(0, 0)), kThai2);

  a = env_->datasnap().Method("ExecuteSQLDB", {db_, "delete from dc_visit"}, auth);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(wire::DecodeDataSnapResult(a.body), WireValue::Boolean(true));
  EXPECT_EQ(Stored("SELECT COUNT(*) FROM " + db_ + ".dc_visit")[0][0], "0");

  a = env_->datasnap().Method("ReverseString", {"abc"}, auth);
  EXPECT_EQ(wire::DecodeDataSnapResult(a.body), WireValue::String("cba"));
}

TEST_F(GatewayDataIntegration, AgentStatementsOnTheSharedDatabases) {
  const Unit& a = env_->a();
  // Claim and report as an agent does: own allow row, own status rows, serial numbers.
  WireValue v =
      Call(GetCDSDBCall(a.code, db_,
                        "update datacenter.dw_hospcode_allow set current_table_name = \"\" "
                        "where hospcode=\"" +
                            a.code + "\""));
  ASSERT_EQ(v.kind, ValueKind::String) << v.text;
  // A statement without rows answers a readable dataset text with neither fields nor rows.
  EXPECT_EQ(packet::DatasetTextToPacket(v.text).packet.fieldCount(), 0u);

  wire::RemoteCall serial{"GetCDS", {}};
  serial.Add("sql",
             WireValue::String(
                 "select tarko_office.get_serialnumber(\"tarko_application_status_id\") as cc"));
  const auto first = packet::DatasetTextToPacket(Call(serial).text).packet;
  const auto second = packet::DatasetTextToPacket(Call(serial).text).packet;
  ASSERT_EQ(first.rowCount(), 1u);
  EXPECT_EQ(packet::ValueToText(second.value(0, 0)),
            std::to_string(std::stoll(packet::ValueToText(first.value(0, 0))) + 1));

  v = Call(GetCDSDBCall(a.code, "datacenter",
                        "select *,unix_timestamp(now())-unix_timestamp(last_etl_active) as "
                        "active_second  from dw_hospcode_allow where hospcode=\"" +
                            a.code + "\""));
  ASSERT_EQ(v.kind, ValueKind::String) << v.text;
  EXPECT_EQ(packet::DatasetTextToPacket(v.text).packet.rowCount(), 1u);

  // The claim as the agent sends it: a delta of the allow row, located by its key, touching only
  // the columns the unit may write; then a status row appended with the unit's own code.
  const std::string allow = "select * from dw_hospcode_allow where hospcode=\"" + a.code + "\"";
  v = Call(GetCDSDBCall(a.code, "datacenter", allow));
  const DataPacket row = packet::DatasetTextToPacket(v.text).packet;
  ASSERT_EQ(row.rowCount(), 1u);
  std::vector<Value> original;
  for (size_t f = 0; f < row.fieldCount(); ++f) original.push_back(row.value(0, f));
  const auto field = [&](const char* name) { return static_cast<size_t>(row.fieldIndex(name)); };
  tarko::testing::DeltaBuilder claim(row.fields);
  claim.Modify(original, {{field("etl_computer_name"), Value(std::string("WARD-PC"))},
                          {field("last_etl_active"),
                           packet::ConvertValue(row.fields[field("last_etl_active")],
                                                Value(std::string("2026-01-02 03:04:05")))}});
  v = Call(
      UpdateCDSDBCall(a.code, "datacenter", allow, packet::PacketToDatasetText(claim.packet())));
  EXPECT_EQ(v, WireValue::Integer(0)) << v.text;
  EXPECT_EQ(Stored("SELECT etl_computer_name, last_etl_active FROM datacenter.dw_hospcode_allow "
                   "WHERE hospcode = '" +
                   a.code + "'"),
            (std::vector<std::vector<std::string>>{{"WARD-PC", "2026-01-02 03:04:05"}}));

  const DataPacket logShape =
      packet::DatasetTextToPacket(
          Call(GetCDSDBCall(a.code, "datacenter", "select * from etl_send_log limit 0")).text)
          .packet;
  tarko::testing::DeltaBuilder logs(logShape.fields);
  for (const std::string& code : {a.code, env_->b().code}) {
    std::vector<Value> cells(logShape.fieldCount());
    cells[static_cast<size_t>(logShape.fieldIndex("hospcode"))] = Value(code);
    logs.Insert(cells);
  }
  // B's row is refused inside the database, with the database's reason; A's lands.
  v = Call(UpdateCDSDBCall(a.code, "datacenter", "select * from etl_send_log limit 0",
                           packet::PacketToDatasetText(logs.packet())));
  EXPECT_EQ(v, WireValue::Exception("1 row(s) not applied at the datacenter : A unit may only "
                                    "write rows of its own hospcode"))
      << v.text;

  wire::RemoteCall ip{"GetMyIPAddress", {}};
  EXPECT_EQ(Call(ip), WireValue::String("127.0.0.1"));
}

}  // namespace
}  // namespace tarko::datacenter::testing
