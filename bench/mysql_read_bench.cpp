// Reads a 100,000-row, 20-column table (ints, decimals, doubles, dates, date-times, texts) into a
// packet through MySqlConnection::Query.
//   TARKO_TEST_LOCAL_PORT=... mysql_read_bench
// Counters: rows/s; raw_MB (sum of the text-protocol value lengths); packet_MB (the packet's
// encoded rows); peak_over_raw (growth of the peak resident set during one read, Linux
// /proc/self, divided by raw_MB).
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "dataaccess/mysql/mysql_connection.h"

namespace {

using tarko::dataaccess::ConnectionSettings;
using tarko::dataaccess::MySqlConnection;

// Prepares a test table on a database server, then times reading it whole and sets the memory a
// read needs against the bytes the server sends. Main leaves early without a port, builds the
// table on a connection of its own, and only then starts the benchmark, which connects straight
// into the database made there. One untimed pass over the raw client library gives the byte total
// that the memory figure is divided by.
constexpr int kRows = 100000;
const char* kDatabase = "tarko_read_bench";

ConnectionSettings Settings() {
  ConnectionSettings s;
  const char* host = std::getenv("TARKO_TEST_LOCAL_HOST");
  s.host = host ? host : "127.0.0.1";
  // Main has already returned when this variable is absent, so atoi gets a real string here.
  s.port = static_cast<unsigned>(std::atoi(std::getenv("TARKO_TEST_LOCAL_PORT")));
  const char* user = std::getenv("TARKO_TEST_USER");
  const char* password = std::getenv("TARKO_TEST_PASSWORD");
  s.user = user ? user : "tarko";
  s.password = password ? password : "tarko";
  return s;
}

void CreateTable(MySqlConnection& c) {
  c.Execute(std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase + " CHARACTER SET tis620");
  c.Execute(std::string("USE ") + kDatabase);
  auto rows = c.Query("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                      std::string(kDatabase) + "' AND table_name = 'rows20'");
  // A table left by an earlier run is kept only when its row count is exactly kRows; one filled
  // halfway is dropped and built again.
  if (std::get<int64_t>(rows.value(0, 0)) > 0) {
    auto n = c.Query("SELECT COUNT(*) FROM rows20");
    if (std::get<int64_t>(n.value(0, 0)) == kRows) return;
    c.Execute("DROP TABLE rows20");
  }
  c.Execute(
      "CREATE TABLE rows20 (id int primary key, i1 int, i2 int, i3 smallint, b1 bigint, "
      "b2 bigint unsigned, d1 decimal(12,2), d2 decimal(18,4), f1 double, f2 double, dt1 date, "
      "dt2 date, ts1 datetime, ts2 datetime, s1 varchar(50), s2 varchar(50), s3 varchar(100), "
      "s4 char(13), s5 varchar(20), t1 text) CHARACTER SET tis620");
  // The sequence table's upper end must equal kRows, or the count check above would rebuild the
  // table on each run and the benchmark would report a wrong row count. Row 10, for example, gets
  // i1 = 70, ten x's in s3 and NULL in t1, since 10 % 10 = 0.
  c.Execute(
      "INSERT INTO rows20 SELECT seq, seq * 7, seq % 1000, seq % 30000, seq * 100003, "
      "seq * 3, seq / 7, seq / 13, seq / 3.0, seq * 1.5, '2020-01-01' + INTERVAL seq % 3000 DAY, "
      "'1999-12-31' - INTERVAL seq % 500 DAY, '2020-01-01 08:00:00' + INTERVAL seq SECOND, NOW(), "
      "CONCAT('\xCA\xC1\xA4\xC3 ', seq), CONCAT('name ', seq), REPEAT('x', seq % 100), "
      "LPAD(seq, 13, '0'), 'OPD', IF(seq % 10 = 0, NULL, CONCAT('note ', seq)) "
      "FROM seq_1_to_100000");
}

// Sum of the lengths of every value the text protocol delivers.
double RawBytes(MySqlConnection& c) {
  MYSQL* m = c.handle();
  const char* sql = "SELECT * FROM rows20";
  if (mysql_query(m, sql) != 0) return 0;
  // Rows are streamed, not buffered, so they must be fetched to the end before this connection can
  // run another query.
  MYSQL_RES* r = mysql_use_result(m);
  double total = 0;
  unsigned n = mysql_num_fields(r);
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    unsigned long* len = mysql_fetch_lengths(r);
    // A NULL column comes as a null pointer and adds nothing.
    for (unsigned i = 0; i < n; ++i) total += row[i] ? static_cast<double>(len[i]) : 0;
  }
  mysql_free_result(r);
  return total;
}

// kB of a /proc/self/status line ("VmHWM", "VmRSS"); 0 where there is none.
long StatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return 0;
}

void ResetPeak() {
  // On Linux, writing 5 here sets VmHWM back to the present resident size; without it the peak of
  // an earlier read would hide this one's. The temporary stream closes, and so flushes, at the end
  // of the statement.
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ReadTableIntoPacket(benchmark::State& state) {
  ConnectionSettings s = Settings();
  s.database = kDatabase;
  MySqlConnection c(s);
  c.Open();
  const double raw = RawBytes(c);
  double packetBytes = 0;
  double peakGrowthKb = 0;
  for (auto _ : state) {
    const long before = StatusKb("VmRSS");
    ResetPeak();
    tarko::packet::DataPacket p = c.Query("SELECT * FROM rows20");
    // Overwritten on each pass, so the counters below describe the last read.
    peakGrowthKb = static_cast<double>(StatusKb("VmHWM") - before);
    packetBytes = static_cast<double>(p.rowBytes());
    benchmark::DoNotOptimize(p);
    if (p.rowCount() != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                benchmark::Counter::kIsRate);
  state.counters["raw_MB"] = raw / 1e6;
  state.counters["packet_MB"] = packetBytes / 1e6;
  // Growth is in kB: 50,000 kB over 20 MB of raw values gives 51.2 / 20 = 2.56.
  state.counters["peak_over_raw"] = peakGrowthKb * 1024 / raw;
}
BENCHMARK(BM_ReadTableIntoPacket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("TARKO_TEST_LOCAL_PORT")) {
    std::cout << "mysql_read_bench: TARKO_TEST_LOCAL_PORT is not set; nothing to measure\n";
    return 0;
  }
  {
    // Connects without a database name, because CreateTable may still have to create it.
    MySqlConnection setup(Settings());
    setup.Open();
    CreateTable(setup);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
