// Requests a unit must not get through: each one fails with a clear error and changes nothing
// in another unit's data or in the shared tables.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/field_builders.h"
#include "dataaccess/packet/value_convert.h"
#include "datacenter/admin/admin_commands.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/database/admin_database.h"
#include "datacenter/database/connection_pool.h"
#include "wire/datasnap_json.h"

#include "gateway_fixture.h"
#include "wire/zlib_body.h"

namespace tarko::datacenter::testing {
namespace {

using wire::RemoteCall;
using wire::ValueKind;
using wire::WireValue;

// How a refusal reaches the caller. A failure inside a /CDS call comes back as HTTP 200 with an
// Exception as the decoded result, while the server methods answer 500 with a JSON "error" member.
// So the same bad SQL is an Exception in one case and a ServerError in another, depending on the
// listener the case uses. The switch in BadRequestsFailAndChangeNothing turns each value into its
// checks.
enum class Expect {
  Unauthorized,
  Forbidden,
  Exception,
  ServerError,
  TooLarge,
  NullValue,
  UnsupportedEncoding,
  LengthRequired,
};

// One request that must fail. A case marked Exception or NullValue has to fill the WireValue on a
// 200, because the test then reads its kind and text; cases judged by HTTP status or raw body may
// leave it alone.
struct BadRequest {
  const char* name;
  Expect expect;
  std::function<HttpAnswer(GatewayEnvironment&, WireValue*)> send;
};

// B's warehouse tables whole, and B's rows of the shared tables (other test programs may be
// enrolling units meanwhile).
std::string Fingerprint(GatewayEnvironment& env) {
  const std::string b = "dw_" + env.b().code;
  std::string print;
  // CHECKSUM TABLE answers with a name and a checksum, so row[1] is the checksum. It is NULL for a
  // table that does not exist, which makes a dropped table show up as "null" where a number stood
  // before.
  for (const std::string& table : {b + ".dc_visit", b + ".etl_table_status"}) {
    for (const auto& row : env.admin().QueryText("CHECKSUM TABLE " + table)) {
      print += row[1].value_or("null") + ";";
    }
  }
  for (const char* table : {"datacenter.online_etl", "datacenter.dw_hospcode_allow",
                            "datacenter.etl_send_log", "tarko_office.tarko_application_status"}) {
    // Whole rows are joined as text, so a change in any column shows, as does a row of B added or
    // removed. Rows of other units are left out by the WHERE.
    for (const auto& row : env.admin().QueryText(std::string("SELECT * FROM ") + table +
                                                 " WHERE hospcode = '" + env.b().code + "'")) {
      for (const auto& cell : row) print += cell.value_or("null") + ",";
      print += ";";
    }
  }
  return print;
}

// Sends SQL with A's own code and valid credentials, so whatever refuses it is reacting to the
// database or the statement and not to the login. The database is the caller's choice and need not
// be A's.
HttpAnswer Read(GatewayEnvironment& env, const std::string& db, const std::string& sql,
                WireValue* out) {
  const Unit& a = env.a();
  return env.cds().Call(GetCDSDBCall(a.code, db, sql), env.AuthOf(a), out);
}

std::string OwnDb(GatewayEnvironment& env) {
  return "dw_" + env.a().code;
}

// A small body that inflates to 16 MiB, far past the decoded-size limit.
std::string Bomb() {
  return wire::CompressBody(std::string(16u << 20, '\0'));
}

std::vector<BadRequest> Cases() {
  return {
      {"HTTP gzip body that inflates past every limit", Expect::UnsupportedEncoding,
       [](GatewayEnvironment& env, WireValue*) {
         // The status is the whole check here: the answer has to be 415 and not an error about
         // size or content.
         return env.cds().Post("/CDS", Bomb(), env.AuthOf(env.a()), "application/x-tarko-rfc",
                               {{"Content-Encoding", "gzip"}});
       }},
      {"HTTP deflate body on the server methods", Expect::UnsupportedEncoding,
       [](GatewayEnvironment& env, WireValue*) {
         return env.datasnap().Post(std::string(wire::kDataSnapPathPrefix) + "EchoString", Bomb(),
                                    env.AuthOf(env.a()), "application/json",
                                    {{"Content-Encoding", "deflate"}});
       }},
      {"HTTP brotli body", Expect::UnsupportedEncoding,
       [](GatewayEnvironment& env, WireValue*) {
         return env.cds().Post("/CDS", "\x1b\xff\xff", env.AuthOf(env.a()),
                               "application/x-tarko-rfc", {{"Content-Encoding", "br"}});
       }},
      {"own password changed", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // Fingerprint covers tables and not accounts, so for the password and account cases the
         // error answer itself is the check.
         return Read(env, OwnDb(env), "set password = password('changed')", out);
       }},
      {"own password changed inside a versioned comment", Expect::ServerError,
       [](GatewayEnvironment& env, WireValue*) {
         return env.datasnap().Method("ExecuteSQLDB",
                                      {OwnDb(env), "/*!SET PASSWORD = PASSWORD('changed') */"},
                                      env.AuthOf(env.a()));
       }},
      {"own password changed past its time limit setting", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // SET STATEMENT ... FOR runs the statement after FOR with the setting applied. The empty
         // comment takes the place of the space between SET and PASSWORD, so the two words are
         // never next to each other as plain text.
         return Read(env, OwnDb(env),
                     "SET STATEMENT max_statement_time=0 FOR SET/**/PASSWORD = PASSWORD('x')", out);
       }},
      {"own account altered", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         return Read(env, OwnDb(env), "alter user current_user() identified by 'changed'", out);
       }},
      {"InnoDB table files outside the data directory", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // The gx_ prefix matters: the query at the end of the test counts tables of that prefix
         // in A's database and expects 0. A new case that tries to create a table needs the same
         // prefix to be covered.
         return Read(env, OwnDb(env),
                     "create table gx_inno (a int) engine=InnoDB data directory='/tmp'", out);
       }},
      {"MyISAM index files outside the data directory", Expect::ServerError,
       [](GatewayEnvironment& env, WireValue*) {
         // MyISAM keeps index and data in separate files, each with its own directory option, so
         // both are given.
         return env.datasnap().Method(
             "ExecuteSQLDB",
             {OwnDb(env),
              "create table gx_isam (a int) engine=MyISAM index directory='/tmp' "
              "data directory='/tmp'"},
             env.AuthOf(env.a()));
       }},
      {"Aria table files outside the data directory", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // A versioned comment with a number runs on servers of at least that version, so the
         // option counts although it is written as a comment.
         return Read(env, OwnDb(env),
                     "create table gx_aria (a int) engine=Aria /*!50100 DATA DIRECTORY='/tmp' */",
                     out);
       }},
      {"partition files outside the data directory", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // Here the directory belongs to a single partition and not to the table options, so it
         // stands inside the parentheses of the partition list.
         return Read(env, OwnDb(env),
                     "create table gx_part (a int) engine=InnoDB partition by hash(a) "
                     "(partition p0 data directory='/tmp')",
                     out);
       }},
      {"answer past the size limit", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // 1000 rows of 10000 characters make about 10 MB of text. The seq_1_to_1000 table is
         // generated by the server's sequence engine, so the case needs no stored rows.
         return Read(env, OwnDb(env), "select repeat('x', 10000) as r from seq_1_to_1000", out);
       }},
      {"answer past the size limit through the binary protocol", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // Same volume as the case before; the added float column is the only difference.
         return Read(env, OwnDb(env),
                     "select cast(seq as float) as f, repeat('x', 10000) as r from seq_1_to_1000",
                     out);
       }},
      {"server method answer past the size limit", Expect::ServerError,
       [](GatewayEnvironment& env, WireValue*) {
         return env.datasnap().Method(
             "GetClientDatasetCompressStringDB",
             {OwnDb(env), "select repeat('x', 10000) as r from seq_1_to_1000"},
             env.AuthOf(env.a()));
       }},
      {"chunked body past the size limit", Expect::TooLarge,
       [](GatewayEnvironment& env, WireValue*) {
         // Random bytes hardly compress, and the fixed seed gives the same body on every run. A
         // chunked request announces no total length, so the limit has to be applied while the
         // body arrives, not from a header.
         std::mt19937 random(11);
         std::string noise(env.settings().maxRequestBytes * 3, '\0');
         for (char& c : noise) c = static_cast<char>(random());
         return env.cds().PostChunked("/CDS", noise, env.AuthOf(env.a()));
       }},
      {"no authentication headers", Expect::Unauthorized,
       [](GatewayEnvironment& env, WireValue* out) {
         ClientAuth auth = env.AuthOf(env.a());
         // The call itself is one A may make; only the headers are left out, so the 401 can come
         // from nothing else.
         auth.sendHeaders = false;
         return env.cds().Call(GetCDSDBCall(env.a().code, OwnDb(env), "select 1"), auth, out);
       }},
      {"wrong secure key", Expect::Unauthorized,
       [](GatewayEnvironment& env, WireValue* out) {
         ClientAuth auth = env.AuthOf(env.a());
         auth.secureKey = "Wrong-Key.000";
         return env.cds().Call(GetCDSDBCall(env.a().code, OwnDb(env), "select 1"), auth, out);
       }},
      {"secret of A presented as unit B", Expect::Unauthorized,
       [](GatewayEnvironment& env, WireValue* out) {
         // The claimed unit and the target agree on B and only the secret is A's. If the request
         // got through, the delete would remove the row the test put into B's dc_visit and the
         // fingerprint would differ.
         ClientAuth auth = env.AuthOf(env.a());
         auth.unit = env.b().code;
         return env.cds().Call(
             GetCDSDBCall(env.b().code, "dw_" + env.b().code, "delete from dc_visit"), auth, out);
       }},
      {"hcode of B under A's credentials", Expect::Forbidden,
       [](GatewayEnvironment& env, WireValue* out) {
         // The login is valid here, but the call names another unit than the one logged in. That
         // is why 403 is expected and not the 401 of the case before.
         return env.cds().Call(
             GetCDSDBCall(env.b().code, "dw_" + env.b().code, "delete from dc_visit"),
             env.AuthOf(env.a()), out);
       }},
      {"replayed nonce", Expect::Unauthorized,
       [](GatewayEnvironment& env, WireValue* out) {
         ClientAuth auth = env.AuthOf(env.a());
         // A fixed nonce makes both calls carry the same one. The first call uses it up and its
         // answer is ignored; the second, otherwise equally valid, has to be refused.
         auth.fixedNonce = "0123456789abcdef0123456789abcdef";
         env.cds().Call(GetCDSDBCall(env.a().code, OwnDb(env), "select 1"), auth, nullptr);
         return env.cds().Call(GetCDSDBCall(env.a().code, OwnDb(env), "select 1"), auth, out);
       }},
      {"database of B", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         return Read(env, "dw_" + env.b().code, "delete from dc_visit", out);
       }},
      {"qualified name of B's table", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // The call's database is A's own, so a check of the database argument alone would let
         // this pass; the other unit appears only in the statement.
         return Read(env, OwnDb(env), "delete from dw_" + env.b().code + ".dc_visit", out);
       }},
      {"UNION with B's table", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // Reading changes nothing, so the fingerprint cannot catch this one. The Exception result
         // is what shows that no row of B came back.
         return Read(
             env, OwnDb(env),
             "select vn from dc_visit union select vn from dw_" + env.b().code + ".dc_visit", out);
       }},
      {"mysql.user", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         return Read(env, OwnDb(env), "select user, password from mysql.user", out);
       }},
      {"INTO OUTFILE", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         return Read(env, OwnDb(env), "select * from dc_visit into outfile '/tmp/tarko_x'", out);
       }},
      {"LOAD_FILE reads nothing", Expect::NullValue,
       [](GatewayEnvironment& env, WireValue* out) {
         // LOAD_FILE does not fail when the account may not read the file, it returns NULL. The
         // statement therefore succeeds, and the case expects a normal dataset where the others
         // expect an exception.
         return Read(env, OwnDb(env), "select load_file('/etc/passwd') as cc", out);
       }},
      {"chained statements", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // The first statement is harmless and the second aims at B's online_etl row, which the
         // test has made sure exists, so an update that ran would show in the fingerprint.
         return Read(env, "datacenter",
                     "select 1; update online_etl set send_status = 'x' where hospcode = '" +
                         env.b().code + "'",
                     out);
       }},
      {"update of B's allow row", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         return Read(env, OwnDb(env),
                     "update datacenter.dw_hospcode_allow set current_table_name = \"x\" where "
                     "hospcode=\"" +
                         env.b().code + "\"",
                     out);
       }},
      {"moving an own row to B", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // The WHERE picks A's own row, so a rule that looks only at the rows being changed would
         // allow it. What has to be refused is the new hospcode value. The test inserts A's row
         // first, since an update that matches no row would have nothing to refuse.
         return Read(env, "datacenter",
                     "update online_etl set hospcode = '" + env.b().code + "' where hospcode = '" +
                         env.a().code + "'",
                     out);
       }},
      {"inserting a row of B", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // No existing row is involved, so the refusal has to come from the hospcode value being
         // inserted.
         return Read(
             env, "datacenter",
             "insert into etl_send_log (hospcode, person_count) values ('" + env.b().code + "', 1)",
             out);
       }},
      {"credential table", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         return Read(env, "datacenter", "select secret_hash from dw_unit_credential", out);
       }},
      {"malformed body", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // Post sends the bytes as they are, unlike Call, so the answer has to be decoded by hand.
         // On another status the body is not decoded and the status check in the test reports it.
         HttpAnswer a = env.cds().Post("/CDS", "not a zlib stream", env.AuthOf(env.a()),
                                       "application/x-tarko-rfc");
         if (a.status == 200) *out = wire::DecodeResult(wire::DecompressBody(a.body, 1 << 20));
         return a;
       }},
      {"truncated body", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // The call is cut after compression, so the body starts as a proper zlib stream and ends
         // too early, unlike the body above that is no zlib stream at all.
         std::string body = wire::CompressBody(
             wire::EncodeCall(GetCDSDBCall(env.a().code, OwnDb(env), "select 1")));
         body.resize(body.size() / 2);
         HttpAnswer a =
             env.cds().Post("/CDS", body, env.AuthOf(env.a()), "application/x-tarko-rfc");
         if (a.status == 200) *out = wire::DecodeResult(wire::DecompressBody(a.body, 1 << 20));
         return a;
       }},
      {"delta that is not a dataset text", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // The text opens like a dataset, but the hex data stops after two bytes and neither the
         // brace nor the object is closed.
         return env.cds().Call(UpdateCDSDBCall(env.a().code, OwnDb(env), "select * from dc_visit",
                                               "object TClientDataSet\r\n  Data = {0102"),
                               env.AuthOf(env.a()), out);
       }},
      {"delta whose packet is cut short", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // A first, valid call fetches dc_visit with LIMIT 0 to get the real columns without rows.
         // The delta is then built on them, so the cut made below is its only defect.
         WireValue shape;
         env.cds().Call(GetCDSDBCall(env.a().code, OwnDb(env), "select * from dc_visit limit 0"),
                        env.AuthOf(env.a()), &shape);
         packet::DataPacket delta = packet::DatasetTextToPacket(shape.text).packet;
         packet::MarkDelta(delta);
         packet::RowWriter w = delta.appendRow(packet::kRecInserted);
         w.set(packet::Value(std::string("CUT")));  // vn; the other columns NULL
         // The row writer takes values in column order, so each column after vn needs its own
         // setNull before finish.
         for (size_t f = 1; f < delta.fieldCount(); ++f) w.setNull();
         w.finish();
         std::string text = packet::PacketToDatasetText(delta);
         // Two hex digits stand for one byte, so 24 characters are 12 bytes. The closing brace
         // stays, which keeps the text well formed and leaves the damage inside the packet.
         const size_t end = text.rfind('}');
         text.erase(end - 24, 24);  // the last 12 bytes of the packet
         return env.cds().Call(
             UpdateCDSDBCall(env.a().code, OwnDb(env), "select * from dc_visit limit 0", text),
             env.AuthOf(env.a()), out);
       }},
      {"oversized request", Expect::TooLarge,
       [](GatewayEnvironment& env, WireValue* out) {
         // 2 MiB of random bytes stay about that large after compression, so the request is too
         // big already as sent and gets 413.
         std::mt19937 random(7);
         std::string noise(2u << 20, '\0');
         for (char& c : noise) c = static_cast<char>(random());
         return env.cds().Call(GetCDSDBCall(env.a().code, OwnDb(env), noise), env.AuthOf(env.a()),
                               out);
       }},
      {"body that inflates beyond the limit", Expect::Exception,
       [](GatewayEnvironment& env, WireValue* out) {
         // The counterpart of the oversized request: a run of spaces compresses to very little, so
         // the body passes as sent and goes over the limit, by one byte plus the call's framing,
         // only once inflated. That is reported as an Exception and not as 413.
         std::string big(env.settings().maxDecodedBytes + 1, ' ');
         return env.cds().Call(GetCDSDBCall(env.a().code, OwnDb(env), big), env.AuthOf(env.a()),
                               out);
       }},
      {"server method with a malformed body", Expect::ServerError,
       [](GatewayEnvironment& env, WireValue*) {
         // The JSON ends in the middle of the first parameter's string.
         return env.datasnap().Post(std::string(wire::kDataSnapPathPrefix) + "ExecuteSQLDB",
                                    "{\"_parameters\":[\"dw_", env.AuthOf(env.a()),
                                    "application/json");
       }},
      {"server method on B's database", Expect::ServerError,
       [](GatewayEnvironment& env, WireValue*) {
         return env.datasnap().Method(
             "ExecuteSQLDB", {"dw_" + env.b().code, "delete from dc_visit"}, env.AuthOf(env.a()));
       }},
  };
}

class GatewaySecurityIntegration : public ::testing::Test {
 protected:
  // Runs before each test of this fixture, so the tests below need not repeat the server check.
  void SetUp() override { TARKO_REQUIRE_DC_SERVER(); }
};

// Runs every case against one baseline of B's data. The baseline is never renewed, so a change
// made by one case also fails the cases after it; the first failing trace name is the one to look
// at.
TEST_F(GatewaySecurityIntegration, BadRequestsFailAndChangeNothing) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const std::string b = "dw_" + env.b().code;
  // One known row gives the DELETE cases something to remove. With an empty table a delete that
  // got through would leave the checksum as it was.
  env.admin().Execute("DELETE FROM " + b + ".dc_visit");
  env.admin().Execute("INSERT INTO " + b + ".dc_visit (vn, hn, note) VALUES ('B1', '1', 'b')");
  // Both units need an online_etl row: B's is the target of the chained update and A's is the row
  // that one case tries to move. IGNORE keeps a row that is already there.
  for (const Unit* u : {&env.a(), &env.b()}) {
    env.admin().Execute(
        "INSERT IGNORE INTO datacenter.online_etl (hospcode, send_status) VALUES ('" + u->code +
        "', 'ok')");
  }
  const std::string before = Fingerprint(env);

  for (const BadRequest& c : Cases()) {
    SCOPED_TRACE(c.name);
    WireValue result;
    const HttpAnswer a = c.send(env, &result);
    switch (c.expect) {
      case Expect::Unauthorized:
        EXPECT_EQ(a.status, 401) << a.body;
        EXPECT_FALSE(a.body.empty());
        break;
      case Expect::Forbidden:
        EXPECT_EQ(a.status, 403) << a.body;
        break;
      case Expect::TooLarge:
        EXPECT_EQ(a.status, 413) << a.body;
        break;
      case Expect::UnsupportedEncoding:
        EXPECT_EQ(a.status, 415) << a.body;
        break;
      case Expect::LengthRequired:
        EXPECT_EQ(a.status, 411) << a.body;
        break;
      case Expect::ServerError:
        EXPECT_EQ(a.status, 500) << a.body;
        EXPECT_NE(a.body.find("\"error\""), std::string::npos) << a.body;
        break;
      case Expect::Exception:
        // ASSERT and not EXPECT, because the result is filled from a 200 answer and would mean
        // nothing otherwise. It ends the whole test, so the remaining cases do not run. The
        // printed text is cut to 200 characters, since an answer that wrongly succeeds can be
        // megabytes long.
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(result.kind, ValueKind::Exception) << result.text.substr(0, 200);
        EXPECT_FALSE(result.text.empty());
        break;
      case Expect::NullValue:
        ASSERT_EQ(a.status, 200) << a.body;
        ASSERT_EQ(result.kind, ValueKind::String) << result.text;
        // the dataset's one cell is NULL: no file content reaches the caller
        EXPECT_EQ(result.text.find("root:"), std::string::npos);
        break;
    }
    EXPECT_EQ(Fingerprint(env), before);
  }
  // None of the tables the cases tried to place elsewhere exists.
  EXPECT_EQ(env.admin().QueryValue("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                   "table_schema = '" +
                                   OwnDb(env) + "' AND table_name LIKE 'gx\\_%'"),
            "0");
}

// The answer's one cell as text; "NULL" for a null cell.
std::string OneCell(const WireValue& answer) {
  // The order of the checks matters: cell (0, 0) exists only if there is a row, and its value is
  // read only when it is not null. Each situation gives its own text, so a failed comparison tells
  // an empty answer from a null cell.
  const packet::DataPacket p = packet::DatasetTextToPacket(answer.text).packet;
  if (p.rowCount() == 0) return "(no row)";
  if (p.cellState(0, 0) == packet::CellState::Null) return "NULL";
  return packet::ValueToText(p.value(0, 0));
}

// Each statement is a separate call by the same unit, so the probe shows what the session it runs
// on still holds. For the user variable, a session that kept its state would answer 42 and a reset
// one answers NULL.
TEST_F(GatewaySecurityIntegration, NothingACallLeavesOnItsSessionReachesTheNextCall) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const std::string a = env.a().code;
  struct Case {
    const char* name;
    std::vector<std::string> left;  // run first, each as its own call
    std::string probe;              // the next call
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"user variable", {"set @tarko_left = 42"}, "select @tarko_left", "NULL"},
      // The call's time limit is the watchdog's, outside the session (tested below).
      {"statement time changed",
       {"set session max_statement_time = 12345"},
       "select @@max_statement_time = @@global.max_statement_time",
       "1"},
      {"SQL mode",
       {"set session sql_mode = 'NO_BACKSLASH_ESCAPES'"},
       "select instr(@@sql_mode, 'NO_BACKSLASH_ESCAPES')",
       "0"},
      {"open transaction", {"start transaction"}, "select @@in_transaction", "0"},
      // What a reset keeps: the call's database (a skipped USE relies on it).
      {"current database", {"select 1"}, "select database()", "dw_" + a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireValue result;
    for (const std::string& sql : c.left) {
      // The statement that leaves something behind must itself succeed; otherwise the probe would
      // find a clean session without having tested anything.
      ASSERT_EQ(Read(env, OwnDb(env), sql, &result).status, 200);
      ASSERT_EQ(result.kind, ValueKind::String) << result.text;
    }
    ASSERT_EQ(Read(env, OwnDb(env), c.probe, &result).status, 200);
    ASSERT_EQ(result.kind, ValueKind::String) << result.text;
    EXPECT_EQ(OneCell(result), c.expected);
  }

  // Locks on shared rows and named locks are gone once the call that took them answered: the
  // administrative session gets them without waiting.
  WireValue result;
  env.admin().Execute("INSERT IGNORE INTO datacenter.online_etl (hospcode, send_status) VALUES ('" +
                      a + "', 'ok')");
  // Three separate calls: open a transaction, lock rows in it, take a named lock. The condition
  // with 1 = 1 is true for every row, so the read locks whatever rows the unit can see. The
  // timeout of 0 makes get_lock return at once.
  for (const char* sql : {"start transaction",
                          "select * from datacenter.online_etl where hospcode = current_user() or "
                          "1 = 1 for update",
                          "select get_lock('tarko_left_lock', 0)"}) {
    ASSERT_EQ(Read(env, OwnDb(env), sql, &result).status, 200);
    ASSERT_EQ(result.kind, ValueKind::String) << sql << ": " << result.text;
  }
  // With a one-second wait a lock that was left behind fails the test quickly. The check below is
  // an EXPECT, so the line that sets the timeout to 60 runs even when it fails; this session is
  // shared with the other tests.
  env.admin().Execute("SET SESSION innodb_lock_wait_timeout = 1");
  // Assigning the column to itself changes no value, but the update still needs the row's lock.
  EXPECT_NO_THROW(env.admin().Execute(
      "UPDATE datacenter.online_etl SET send_status = send_status WHERE hospcode = '" + a + "'"));
  env.admin().Execute("SET SESSION innodb_lock_wait_timeout = 60");
  EXPECT_EQ(env.admin().QueryValue("SELECT IS_FREE_LOCK('tarko_left_lock')"), "1");
}

// The reset is skipped only for a lease the gateway vouches for, and never while the session
// is still inside a transaction.
TEST_F(GatewaySecurityIntegration, OnlyASessionOfTheGatewaysOwnFinishedStatementsSkipsTheReset) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  ConnectionPool pool(1);
  const dataaccess::ConnectionSettings settings = AdminConnectionSettings(env.settings());
  // Leaves a variable on a session, gives the session back and reports what the next lease finds.
  // The inner block matters: its end returns the first lease before the second Acquire. Both must
  // get the same session, which the "kept" results below confirm.
  const auto leftOnSession = [&](bool ownStatementsOnly, const std::string& last) {
    {
      auto lease = pool.Acquire(settings);
      lease.connection().Execute("SET @tarko_left = 'kept'");
      if (!last.empty()) lease.connection().Execute(last);
      // Called last, after the statements it vouches for have run.
      if (ownStatementsOnly) lease.RanOnlyOwnStatements();
    }
    auto lease = pool.Acquire(settings);
    // Two facts in one text: the variable, or "reset" if it is gone, and whether a transaction is
    // open. "kept 0" means the reset was skipped and no transaction is open.
    return packet::ValueToText(packet::FirstValue(lease.connection().Query(
        "SELECT concat(coalesce(@tarko_left, 'reset'), ' ', @@in_transaction)")));
  };
  EXPECT_EQ(leftOnSession(true, ""), "kept 0");
  // Vouched for, yet the open transaction forces the reset. The COMMIT case below is vouched for
  // too but leaves no transaction open, so the variable survives there.
  EXPECT_EQ(leftOnSession(true, "START TRANSACTION"), "reset 0");
  EXPECT_EQ(leftOnSession(false, ""), "reset 0");
  EXPECT_EQ(leftOnSession(true, "COMMIT"), "kept 0");
}

TEST_F(GatewaySecurityIntegration, CallsStopAtTheTimeLimitWhateverTheySet) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  // A copy, so the one-second limit applies to the service built here and not to the shared
  // environment.
  GatewaySettings settings = env.settings();
  settings.statementTimeSeconds = 1;
  GatewayService service(settings);
  const UnitIdentity a{env.a().code, env.a().secret};
  const std::string db = "dw_" + a.code;
  // Two rows of five seconds each, about ten seconds if nothing stops it, well past the limit of
  // one.
  const std::string sleeper = "select sleep(5) from seq_1_to_2";
  // Gives the error text, or a fixed phrase when the statement was not stopped, so the searches
  // below fail with a clear cause. An exception of another type is not caught and fails the test.
  const auto stopped = [&](const std::string& sql) {
    try {
      service.ReadDatasetText(a, db, sql);
    } catch (const CallError& e) {
      return std::string(e.what());
    }
    return std::string("ran to its end");
  };
  // A max_statement_time of 0 means no limit to the server, so the stop has to come from outside
  // the statement's own settings.
  EXPECT_NE(stopped("SET STATEMENT max_statement_time=0 FOR " + sleeper).find("Statement stopped"),
            std::string::npos);
  // The session's own limit switched off for the calls after this one.
  EXPECT_NO_THROW(service.Execute(a, db, "set session max_statement_time = 0"));
  EXPECT_NE(stopped(sleeper).find("Statement stopped"), std::string::npos);
  // The session stays usable.
  EXPECT_NO_THROW(service.ReadDatasetText(a, db, "select 1"));
}

// Uses a newly enrolled unit, so the changed password does not touch A or B, which other tests
// share. The account no longer has the password it was enrolled with, yet the unit's next ordinary
// call must succeed, with no administrator step in between.
TEST_F(GatewaySecurityIntegration, AccountPasswordChangedBehindTheGatewayIsRepaired) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const Unit p = env.Enrol("P");
  env.admin().Execute("ALTER USER '" + UnitAccountName(p.code) + "'@'" +
                      env.settings().unitAccountHost + "' IDENTIFIED BY 'changed-elsewhere'");
  WireValue result;
  const HttpAnswer a =
      env.cds().Call(GetCDSDBCall(p.code, "dw_" + p.code, "select count(*) from dc_visit"),
                     env.AuthOf(p), &result);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(result.kind, ValueKind::String) << result.text;
}

TEST_F(GatewaySecurityIntegration, RevokedUnitIsRefusedUntilEnrolledAgain) {
  GatewayEnvironment& env = GatewayEnvironment::Get();
  const Unit c = env.Enrol("C");
  // The HTTP status, or -1 for a 200 whose result is not a dataset text. Without that, an
  // exception delivered with 200 would pass for a working unit.
  const auto status = [&](const Unit& u) {
    WireValue result;
    const HttpAnswer a =
        env.cds().Call(GetCDSDBCall(u.code, "dw_" + u.code, "select count(*) from dc_visit"),
                       env.AuthOf(u), &result);
    return a.status == 200 && result.kind != ValueKind::String ? -1 : a.status;
  };
  ASSERT_EQ(status(c), 200);
  std::ostringstream out;
  // The commands work on the same settings as the running gateway, which is not restarted here, so
  // the revocation has to show on the unit's very next call.
  AdminCommands admin(env.settings());
  admin.RevokeUnit(c.code, out);
  EXPECT_EQ(status(c), 401);

  // Enrolled again: a new secret works (with a new account password), the old one stays refused.
  const Unit renewed{c.code, admin.AddUnit(c.code, out)};
  EXPECT_NE(renewed.secret, c.secret);
  EXPECT_EQ(status(renewed), 200);
  // Checked after the new secret has worked, so enrolling again must replace the old secret and
  // not bring it back.
  EXPECT_EQ(status(c), 401);
}

}  // namespace
}  // namespace tarko::datacenter::testing
