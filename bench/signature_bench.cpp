// TableIsIdentical of two identical generated visit tables (local MariaDB and, through the real
// gateway in this process, the datacenter MariaDB of TARKO_TEST_DC_*) against one four-MD5
// signature query of the local table in the double-sum form, measured in the same run.
//
//   signature_bench [ROWS] [REPEATS]     (defaults 1000000 and 3; needs the TARKO_TEST_* settings)
//
// The tables come from bench/generate_visit_table.sh. Prints the median of each figure and the
// ratio TableIsIdentical / four-MD5 query.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "common/globals.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/http_settings.h"
#include "dataaccess/remote/rtc_client.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/gateway_fixture.h"
#include "platform/process.h"
#include "status/status_list.h"
#include "sync/remote_status_recorder.h"
#include "sync/signature_sql.h"
#include "sync/tarko_dw_sync_thread.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarko::dataaccess::MySqlConnection;

constexpr const char* kTable = "bench_visit";
constexpr const char* kLocalDatabase = "tarko_signature_bench";

// The generator's statements, one by one.
std::vector<std::string> GeneratorStatements(long rows) {
  const std::string script = std::string(TARKO_SOURCE_DIR) + "/bench/generate_visit_table.sh";
  // A nonzero exit throws with the script's own error text, so a half-written script is never
  // split and run.
  const auto r = tarko::platform::RunProgram(
      script, {script, "--table", kTable, "--rows", std::to_string(rows)});
  if (r.exitCode != 0) throw std::runtime_error("generator failed: " + r.errors);
  std::vector<std::string> out;
  size_t start = 0;
  // Each statement must end in ";\n", the last one included, because text after the final
  // terminator is not collected. "A;\nB;\n" gives "A" (end 1, start moves to 3) and "B" (end 4).
  // The same two characters inside a string literal would also split there.
  for (size_t end; (end = r.output.find(";\n", start)) != std::string::npos; start = end + 2)
    out.push_back(r.output.substr(start, end - start));
  return out;
}

// Fills `database` on `connection`'s server unless it already holds the table with `rows` rows.
void Generate(MySqlConnection& c, const std::string& database, long rows) {
  c.Execute("CREATE DATABASE IF NOT EXISTS `" + database + "` CHARACTER SET tis620");
  // The unqualified table name below resolves through this session default, which stays set on the
  // connection after the function returns.
  c.Execute("USE `" + database + "`");
  try {
    const auto n = c.Query(std::string("SELECT COUNT(*) FROM ") + kTable);
    // Only the row count decides whether a table is reused. After a change to what the generator
    // writes, drop the old tables by hand, or the same ROWS keeps the old data.
    if (tarko::packet::ValueToText(tarko::packet::FirstValue(n)) == std::to_string(rows)) return;
  } catch (const std::exception&) {
    // no table yet
  }
  // Reached when the count differs or the query threw; a table of another size has to go before
  // the generator's statements run.
  c.Execute(std::string("DROP TABLE IF EXISTS ") + kTable);
  for (const auto& s : GeneratorStatements(rows)) c.Execute(s);
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Takes a copy, so the caller's samples keep their run order. Needs at least one value; an even
// count gives the upper middle one, so four runs yield the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarko;
  namespace env_test = tarko::testing;
  // Without a local server the program still exits with 0, so a caller can't tell a skipped run
  // from a measured one by the exit code.
  if (!env_test::HaveLocalServer()) {
    std::puts("signature_bench: TARKO_TEST_LOCAL_PORT is not set; nothing measured");
    return 0;
  }
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  LowServerLoadEnabled = false;

  auto& env = datacenter::testing::GatewayEnvironment::Get();
  const datacenter::testing::Unit& unit = env.a();
  std::printf("generating %ld rows on both servers ...\n", rows);
  const auto started = Clock::now();
  MySqlConnection local(env_test::LocalSettings());
  local.Open();
  // The two servers are filled in parallel, each over its own connection. The lambda holds
  // references to locals of main, which outlive the future.
  auto remote = std::async(std::launch::async, [&] {
    Generate(env.admin().connection(), datacenter::UnitDatabaseName(unit.code), rows);
  });
  Generate(local, kLocalDatabase, rows);
  // Waits for the datacenter table and rethrows here whatever its generation threw.
  remote.get();
  std::printf("generated in %.1f s\n", Seconds(started));
  std::fflush(stdout);

  sync::StatusRecorder status;
  // The thread object is given the recorder's address, so the recorder is declared first and
  // destroyed last.
  sync::TTarkoDWSyncThread thread(env_test::LocalSettings(kLocalDatabase), &status, nullptr);
  remote::HttpSettings http;
  http.host = "127.0.0.1";
  http.port = std::to_string(env.cds().port());
  http.credentials = {unit.code, unit.secret, env.settings().secureKey};
  thread.RtcClient().Configure(http);
  thread.FHospitalCode = unit.code;
  thread.CurrentDWTableName = kTable;

  // The remote select has limit 0 because only its column names are wanted. Both statements below
  // are built from this one list, so they cover the same columns.
  const std::string columns = thread.SignatureColumnList(
      kTable, "vn",
      thread.RemoteColumnNames("select * from dw_" + unit.code + "." + kTable + " limit 0"), true);
  const std::string fourMd5 = sync::FourMd5SignatureStatement(columns, kTable, "sig");
  const std::string exact = sync::SignatureStatement(columns, kTable, "", "sig");

  // One of each first, so both start from a warm buffer pool.
  if (!thread.TableIsIdentical(kTable, "vn")) {
    std::puts("signature_bench: the two tables are not identical");
    return 1;
  }
  thread.OpenLocalData(fourMd5);

  std::vector<double> identical, single, oneExact;
  // The three measurements alternate within each pass, so a drift in machine load touches them all
  // instead of skewing one.
  for (int i = 0; i < repeats; ++i) {
    auto t = Clock::now();
    thread.TableIsIdentical(kTable, "vn");
    identical.push_back(Seconds(t));
    t = Clock::now();
    thread.OpenLocalData(fourMd5);
    single.push_back(Seconds(t));
    t = Clock::now();
    thread.OpenLocalData(exact);
    oneExact.push_back(Seconds(t));
    std::printf("run %d: TableIsIdentical %.3f s, four-MD5 query %.3f s, exact query %.3f s\n",
                i + 1, identical.back(), single.back(), oneExact.back());
    std::fflush(stdout);
  }
  const double a = Median(identical), b = Median(single);
  std::printf("rows %ld, columns %s\n", rows, columns.c_str());
  std::printf("TableIsIdentical (both servers) median %.3f s\n", a);
  std::printf("four-MD5 signature query (local) median %.3f s\n", b);
  std::printf("one exact signature query (local) median %.3f s (%.2fx)\n", Median(oneExact),
              Median(oneExact) / b);
  // Compares work on both servers with a query on the local one alone: medians of 2.4 s and 1.6 s
  // print 1.50x. The ratio is only reported and does not change the exit code.
  std::printf("ratio %.2fx\n", a / b);
  return 0;
}
