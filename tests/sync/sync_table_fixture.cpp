/*
 * Sets up both sides of a table synchronization and lets tests compare them. SetUp creates a
 * scratch local database, a direct session to each side and a sync thread that reaches the
 * warehouse through the gateway. CreateTable then gives both sides the same definition and makes
 * the table the thread's current one. The dumps read through the direct sessions, so a fault in
 * the thread cannot hide itself in the comparison. SQL errors are recorded as test failures
 * without stopping the test.
 */
#include "sync/sync_table_fixture.h"

#include <algorithm>

#include "dataaccess/remote/rtc_client.h"
#include "sync/gateway_process.h"

namespace tarko::sync::testing {
namespace {

using tarko::testing::Env;

}  // namespace

DatacenterSession::DatacenterSession(const std::string& database) {
  m_ = mysql_init(nullptr);
  // The charset option only takes effect if it is set before the connection is made.
  mysql_options(m_, MYSQL_SET_CHARSET_NAME, "tis620");
  const std::string host = Env("TARKO_TEST_DC_HOST", "127.0.0.1");
  const std::string user = Env("TARKO_TEST_USER", "tarko");
  const std::string password = Env("TARKO_TEST_PASSWORD", "tarko");
  const unsigned port = static_cast<unsigned>(std::stoul(Env("TARKO_TEST_DC_PORT", "3306")));
  if (!mysql_real_connect(m_, host.c_str(), user.c_str(), password.c_str(), database.c_str(), port,
                          nullptr, 0))
    ADD_FAILURE() << "datacenter connect: " << mysql_error(m_);
}

DatacenterSession::~DatacenterSession() {
  mysql_close(m_);
}

void DatacenterSession::Exec(const std::string& sql) {
  if (mysql_real_query(m_, sql.data(), sql.size()) != 0)
    ADD_FAILURE() << sql << ": " << mysql_error(m_);
  // A stored result has to be fetched and freed even if nobody wants it; otherwise the next
  // statement on this connection fails as out of sync. Statements without a result set give null
  // here.
  if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
}

std::vector<std::vector<std::string>> DatacenterSession::Rows(const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(m_);
    return out;
  }
  MYSQL_RES* r = mysql_store_result(m_);
  // A statement that returns no result set ends up here and yields an empty list.
  if (!r) return out;
  const unsigned n = mysql_num_fields(r);
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    // The lengths belong to the row just fetched and must be read again for each row. With them, a
    // cell that contains zero bytes is copied whole.
    unsigned long* len = mysql_fetch_lengths(r);
    std::vector<std::string> cells;
    for (unsigned i = 0; i < n; ++i) cells.push_back(row[i] ? std::string(row[i], len[i]) : "\\N");
    out.push_back(std::move(cells));
  }
  mysql_free_result(r);
  return out;
}

// Rows (V2, \N) and (V1, a) become "V1|a|" and "V2|\N|". Sorting removes the influence of row
// order, while duplicates stay and still count.
std::vector<std::string> SortedDump(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string line;
    for (const auto& cell : row) line += cell + "|";
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void SyncTableFixture::SetUp() {
  TARKO_REQUIRE_LOCAL_SERVER();
  GatewayProcess& gw = *GatewayProcess::instance;
  ASSERT_TRUE(gw.ready) << "the gateway did not start";
  // The scratch database comes first because the local session and the thread are both opened on
  // its name.
  db_ = std::make_unique<tarko::testing::ScratchDatabase>("split");
  local_ = std::make_unique<tarko::testing::RawSession>(db_->name());
  warehouse_ = std::make_unique<DatacenterSession>("dw_" + gw.code);
  thread_ = std::make_unique<TTarkoDWSyncThread>(tarko::testing::LocalSettings(db_->name()),
                                                 &status_, nullptr);
  thread_->FHospitalCode = gw.code;
  thread_->FMdatabase = db_->name();
  thread_->RtcClient().Configure(gw.Settings(gw.cdsPort));
  // Three attempts with 10 ms between them keep tests of failing split reads short.
  thread_->FSplitReadAttempts = 3;
  thread_->FSplitReadPauseMs = 10;
  thread_->ShowStatus("I", "start");  // the line the table's progress rewrites
}

void SyncTableFixture::CreateTable(const std::string& table, const std::string& ddl) {
  Local("DROP TABLE IF EXISTS " + table);
  Local(ddl);
  Warehouse("DROP TABLE IF EXISTS " + table);
  GatewayProcess::instance->AddTable(table, ddl);
  // The thread puts this name in front of its error lines.
  thread_->CurrentDWTableName = table;
}

// The column list goes into the SQL as it stands and should name columns both sides have; "*"
// would bring in the warehouse's extra hospcode column, and the dumps would never match.
std::vector<std::string> SyncTableFixture::LocalDump(const std::string& table,
                                                     const std::string& columns) {
  return SortedDump(local_->Rows("select " + columns + " from " + table));
}

std::vector<std::string> SyncTableFixture::WarehouseDump(const std::string& table,
                                                         const std::string& columns) {
  return SortedDump(warehouse_->Rows("select " + columns + " from " + table));
}

// No row and a NULL in the first cell both come back as "\N".
std::string SyncTableFixture::WarehouseValue(const std::string& sql) {
  const auto rows = warehouse_->Rows(sql);
  return rows.empty() || rows[0].empty() ? "\\N" : rows[0][0];
}

std::vector<std::string> SyncTableFixture::StatusTexts() {
  // The thread is still null if SetUp stopped before creating it.
  if (thread_) thread_->ReleaseLine();  // lines waiting behind a reading pause
  std::vector<std::string> out;
  for (const auto& e : status_.Events()) out.push_back(e.text);
  return out;
}

bool SyncTableFixture::StatusHas(const std::string& text) {
  for (const auto& t : StatusTexts())
    if (t.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace tarko::sync::testing
