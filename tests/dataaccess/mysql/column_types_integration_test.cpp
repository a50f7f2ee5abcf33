// Every column type the hospital schema can hold, read into a packet and checked against what the
// server itself reports through an independent text-protocol session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "dataaccess/mysql/delta_applier.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::dataaccess {
namespace {

using packet::CellState;
using packet::FieldKind;
using testing::RawSession;
using testing::ScratchDatabase;

// How the test reads the server's own view of a column: the SQL expression and what it means.
enum class Expect { Text, Hex, Double, Days, Ms };
// One column of all_types: how to create it and how to ask the server for its value in a form that
// can be compared with the packet's.
struct Column {
  const char* name;
  const char* definition;
  Expect expect;
  const char* expression;  // nullptr: CAST(name AS CHAR)
};

// The order matters: it is the column order of the table after id, the order of the values in both
// full INSERT statements of SetUp, and entry k is packet field k + 1. A new entry needs a value at
// the same place in both INSERTs.
const Column kColumns[] = {
    {"ti", "tinyint", Expect::Text, nullptr},
    {"tiu", "tinyint unsigned", Expect::Text, nullptr},
    {"si", "smallint", Expect::Text, nullptr},
    {"miu", "mediumint unsigned", Expect::Text, nullptr},
    {"i", "int", Expect::Text, nullptr},
    {"iu", "int unsigned", Expect::Text, nullptr},
    {"bi", "bigint", Expect::Text, nullptr},
    {"biu", "bigint unsigned", Expect::Text, nullptr},
    {"dc", "decimal(20,6)", Expect::Text, nullptr},
    {"dcw", "decimal(65,30)", Expect::Text, nullptr},
    {"f", "float", Expect::Double, "CAST(f AS DOUBLE)"},  // every digit the float holds
    {"d", "double", Expect::Double, nullptr},
    {"dt", "date", Expect::Days, nullptr},
    {"tm", "time(3)", Expect::Text, nullptr},
    {"dtm", "datetime", Expect::Ms, nullptr},
    {"dtm3", "datetime(3)", Expect::Ms, nullptr},
    {"dtm6", "datetime(6)", Expect::Text, nullptr},
    {"ts", "timestamp(3) null", Expect::Ms, nullptr},
    {"c", "char(10)", Expect::Hex, nullptr},
    {"vc", "varchar(300)", Expect::Hex, nullptr},
    {"tx", "text", Expect::Hex, nullptr},
    {"bn", "binary(4)", Expect::Hex, nullptr},
    {"vb", "varbinary(20)", Expect::Hex, nullptr},
    {"bl", "blob", Expect::Hex, nullptr},
    {"en", "enum('a','\xCA\xC7')", Expect::Hex, nullptr},
    {"st", "set('x','y')", Expect::Text, nullptr},
    {"bt", "bit(10)", Expect::Text, "CAST(bt + 0 AS CHAR)"},
    {"yr", "year", Expect::Text, "CAST(yr + 0 AS CHAR)"},
    {"dcf", "decimal(4,4)", Expect::Text, nullptr},  // all digits after the point
};

// Calendar dates as day numbers (day 1 = 0001-01-01); dates with a zero part as -(yyyymmdd).
std::string DayExpression(const std::string& n) {
  // The IF is left open on purpose: it ends after the value for a date with a zero part, and the
  // caller adds the value for a whole date and the closing parenthesis. For 2020-00-00 the first
  // value is -(2020 * 10000) = -20200000.
  return "IF(YEAR(" + n + ") = 0 OR MONTH(" + n + ") = 0 OR DAYOFMONTH(" + n + ") = 0, -(YEAR(" +
         n + ") * 10000 + MONTH(" + n + ") * 100 + DAYOFMONTH(" + n + "))";
}

// An expression given in the table wins; otherwise the kind of comparison decides. TO_DAYS gives
// 366 for 0001-01-01, so taking off 365 makes that date day 1.
std::string ServerExpression(const Column& c) {
  std::string n = c.name;
  if (c.expression) return c.expression;
  // Milliseconds since midnight, with the rest of the microseconds cut off: 23:59:59.999 gives
  // 86399 * 1000 + 999 = 86399999.
  std::string dayMs = "((HOUR(" + n + ") * 3600 + MINUTE(" + n + ") * 60 + SECOND(" + n +
                      ")) * 1000 + MICROSECOND(" + n + ") DIV 1000)";
  switch (c.expect) {
    case Expect::Hex:
      return "HEX(" + n + ")";
    case Expect::Days:
      return DayExpression(n) + ", TO_DAYS(" + n + ") - 365)";
    case Expect::Ms:
      // The day part is negative for a date with a zero part, so the time is subtracted to move
      // further from zero: 2020-00-00 10:00:00.5 gives -20200000 * 86400000 - 36000500. A whole
      // date adds the time instead.
      return DayExpression(n) + " * 86400000 - " + dayMs + ", (TO_DAYS(" + n +
             ") - 365) * 86400000 + " + dayMs + ")";
    default:
      return "CAST(" + n + " AS CHAR)";
  }
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[3];
  // The bytes must be unsigned: a negative char would be widened to FFFFFFCA, and the buffer of
  // two digits and a NUL would keep only "FF". The upper-case digits match those of the server's
  // HEX().
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

// The packet's value shown the way the server expression shows it.
std::string Shown(const Column& c, const packet::Value& v) {
  // Tries the types a value can hold one after another. A double is not among them, because
  // ExpectSame compares it as a number before it gets here; a type not listed shows as "?".
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* u = std::get_if<uint64_t>(&v)) return std::to_string(*u);
  if (auto* d = std::get_if<packet::Decimal>(&v)) return d->text;
  if (auto* day = std::get_if<packet::Date>(&v)) return std::to_string(day->days);
  if (auto* t = std::get_if<packet::Timestamp>(&v)) return std::to_string(int64_t(t->ms));
  if (auto* s = std::get_if<std::string>(&v)) return c.expect == Expect::Hex ? Hex(*s) : *s;
  return "?";
}

void ExpectSame(const Column& c, const packet::Value& v, const std::string& server) {
  SCOPED_TRACE(c.name);
  if (c.expect == Expect::Double) {
    // Both sides are compared as doubles, so it does not matter how many digits the server chose
    // to print.
    EXPECT_EQ(std::get<double>(v), std::strtod(server.c_str(), nullptr)) << server;
  } else if (c.expect == Expect::Ms) {
    const auto& t = std::get<packet::Timestamp>(v);
    // The server's text is turned into a number too, so its way of writing the value plays no
    // part.
    EXPECT_EQ(t.ms, std::stod(server));
  } else {
    EXPECT_EQ(Shown(c, v), server);
  }
}

// Gives each test a table all_types with three rows: one mostly of extremes, one of opposite
// extremes, empty values and zero dates, and one with nothing but its id.
class ColumnTypesIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    db_ = std::make_unique<ScratchDatabase>("tarko_types_test");
    RawSession s(db_->name());
    // Strict modes could refuse the zero dates inserted below. The setting holds for this session
    // only, so a test that writes such dates through another connection must repeat it.
    s.Exec("SET sql_mode = ''");
    std::string ddl = "CREATE TABLE all_types (id int primary key";
    for (const Column& c : kColumns) ddl += std::string(", ") + c.name + " " + c.definition;
    s.Exec(ddl + ") CHARACTER SET tis620");
    // Thai text in TIS-620 (bytes above 127), extremes, zero dates, NUL and quote bytes.
    s.Exec(
        "INSERT INTO all_types VALUES (1, -128, 255, -32768, 16777215, -2147483648, 4294967295, "
        "-9223372036854775808, 18446744073709551615, '-12345678901234.123456', "
        "'12345678901234567890123456789012345.123456789012345678901234567891', 22.857143, "
        "2.718281828459045, '2024-02-29', '-838:59:59.000', '2024-02-29 23:59:59', "
        "'2024-02-29 23:59:59.999', '2024-02-29 23:59:59.123456', '2001-09-09 01:46:40.5', "
        "'\xCA\xC7\xD1\xCA', 'a\xB9\xE9\xD3\"''\\\\b', '\xC0\xD2\xC9\xD2\xE4\xB7\xC2', "
        "x'00FF2700', x'2200', x'00010227225C00', '\xCA\xC7', 'x,y', b'1010101010', 2155, "
        "'-0.9999')");
    // The empty value for binary(4) is stored as four zero bytes, since the server pads that type,
    // while the varbinary and blob values stay empty.
    s.Exec(
        "INSERT INTO all_types VALUES (2, 127, 0, 32767, 0, 2147483647, 0, "
        "9223372036854775807, 0, '0.000001', '-0.5', -1.5e-30, -1e300, '0000-00-00', "
        "'838:59:59.999', '0000-00-00 00:00:00', '2020-00-00 10:00:00.5', "
        "'0000-00-00 00:00:00.000000', NULL, '', '', '', x'', x'', x'', 'a', '', b'0', 0, "
        "'0.0001')");
    // Every other column becomes NULL, including ts, whose definition says null because a
    // timestamp may otherwise default to NOT NULL.
    s.Exec("INSERT INTO all_types (id) VALUES (3)");
  }
  void TearDown() override { db_.reset(); }
  std::unique_ptr<ScratchDatabase> db_;
};

TEST_F(ColumnTypesIntegration, PacketHoldsWhatTheServerHolds) {
  MySqlConnection conn(testing::LocalSettings(db_->name()));
  conn.Open();
  packet::DataPacket p = conn.Query("select * from all_types order by id");
  ASSERT_EQ(p.rowCount(), 3u);
  // One field more than kColumns, for the id column in front.
  ASSERT_EQ(p.fieldCount(), std::size(kColumns) + 1);
  EXPECT_EQ(packet::PrimaryKeyFields(p), std::vector<size_t>{0});

  RawSession raw(db_->name());
  for (size_t k = 0; k < std::size(kColumns); ++k) {
    const Column& c = kColumns[k];
    // Asks for two things per row: the value in comparable form and a flag for NULL. The flag
    // decides whether there is a value to compare at all.
    auto server = raw.Rows("SELECT " + ServerExpression(c) + ", " + c.name +
                           " IS NULL FROM all_types ORDER BY id");
    ASSERT_EQ(server.size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
      SCOPED_TRACE("row " + std::to_string(r + 1));
      bool isNull = server[r][1] == "1";
      EXPECT_EQ(p.cellState(r, k + 1), isNull ? CellState::Null : CellState::Present) << c.name;
      if (!isNull) ExpectSame(c, p.value(r, k + 1), server[r][0]);
    }
  }
  // The encoded packet reads back equal, so every value fits its descriptor.
  packet::DataPacket back = packet::DecodeDataPacket(packet::EncodeDataPacket(p));
  // Only the first row is compared, the one in which every column has a value.
  for (size_t f = 0; f < p.fieldCount(); ++f) EXPECT_EQ(back.value(0, f), p.value(0, f));
}

// Copies each record as an insert into a second table of the same structure, then lets the server
// itself compare the two tables.
TEST_F(ColumnTypesIntegration, ValuesWrittenBackThroughADeltaAreTheSame) {
  MySqlConnection conn(testing::LocalSettings(db_->name()));
  conn.Open();
  conn.Execute("SET sql_mode = ''");  // the zero dates must go back as they came
  conn.Execute("CREATE TABLE copy LIKE all_types");
  packet::DataPacket p = conn.Query("select * from all_types");
  packet::DataPacket delta;
  delta.fields = p.fields;
  packet::MarkDelta(delta);
  for (size_t r = 0; r < p.rowCount(); ++r) {
    std::string record(p.rawRecord(r));
    // The first byte of a raw record is its status. Only that byte changes, so the values go into
    // the delta exactly as they were read.
    record[0] = static_cast<char>(packet::kRecInserted);
    delta.appendRawRecord(record);
  }
  DeltaApplier applier(conn, "select * from copy");
  EXPECT_EQ(applier.Apply(delta, {}), 0) << applier.lastRowError();

  std::string same = "SELECT COUNT(*) FROM all_types a JOIN copy b ON a.id = b.id";
  // The <=> operator counts two NULLs as equal; with a plain = the third row would never match. A
  // count of 3 therefore means that each row agrees in every column.
  for (const Column& c : kColumns) same += std::string(" AND a.") + c.name + " <=> b." + c.name;
  EXPECT_EQ(RawSession(db_->name()).Value(same), "3");
}

TEST_F(ColumnTypesIntegration, FieldKindsAreLossless) {
  MySqlConnection conn(testing::LocalSettings(db_->name()));
  conn.Open();
  // The condition is never true, so the kinds must come from the column descriptions and not from
  // any value.
  packet::DataPacket p = conn.Query("select * from all_types where 1 = 0");
  auto kind = [&](const char* name) { return p.fields[p.fieldIndex(name)].kind(); };
  // The largest value, 18446744073709551615, does not fit a signed 64-bit integer.
  EXPECT_EQ(kind("biu"), FieldKind::UInt);
  EXPECT_EQ(kind("dc"), FieldKind::FmtBcd);
  EXPECT_EQ(kind("dt"), FieldKind::Date);
  EXPECT_EQ(kind("dtm3"), FieldKind::Timestamp);
  EXPECT_EQ(kind("dtm6"), FieldKind::ZString);  // microseconds do not fit a Timestamp
  EXPECT_EQ(kind("tm"), FieldKind::ZString);    // beyond a day and negative
  EXPECT_EQ(kind("bl"), FieldKind::Bytes);
  EXPECT_EQ(p.rowCount(), 0u);
}

TEST_F(ColumnTypesIntegration, ServerErrorsCarryMessageAndCode) {
  MySqlConnection conn(testing::LocalSettings(db_->name()));
  conn.Open();
  try {
    conn.Query("select * from no_such_table");
    FAIL() << "no error";
  } catch (const MySqlError& e) {
    // 1146 is the server's code for a table that does not exist.
    EXPECT_EQ(e.code(), 1146u);
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos);
  }
  // An error in a statement leaves the connection open, unlike the loss of the session below.
  EXPECT_TRUE(conn.IsOpen());
  // A second session ends the first one's server thread, so the next statement on conn is the one
  // that meets the loss.
  RawSession(db_->name()).Exec("KILL " + std::to_string(conn.ServerThreadId()));
  EXPECT_THROW(conn.Query("select 1"), MySqlError);
  EXPECT_FALSE(conn.IsOpen());  // a lost connection is noticed
}

}  // namespace
}  // namespace tarko::dataaccess
