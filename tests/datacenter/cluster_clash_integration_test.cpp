// Two gateways on two nodes of a Galera cluster write the same rows at the same moment: the
// loser's commit fails certification, its whole delta transaction runs again, and every delta
// ends applied exactly once and whole, with the same rows on every node; a signed request
// replayed to the other gateway is refused. Needs the cluster of
// tests/datacenter/cluster_clash_test.sh (TARKO_TEST_CLUSTER_* settings); skips without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/mysql/delta_builder.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/value_convert.h"
#include "datacenter/admin/admin_commands.h"
#include "datacenter/database/admin_database.h"
#include "gateway_fixture.h"
#include "wire/delta_key.h"
#include "wire/request_signing.h"

namespace tarko::datacenter::testing {
namespace {

using packet::DataPacket;
using packet::Value;

constexpr int kSharedRows = 200;  // rows both gateways write in every round
constexpr int kTwinRows = 50;     // rows of the delta sent twice, to both gateways at once

const char* kClashDdl =
    "CREATE TABLE clash_visit (vn VARCHAR(13) NOT NULL PRIMARY KEY, note VARCHAR(40) NULL, "
    "amount DECIMAL(10,2) NULL) DEFAULT CHARSET=tis620";
const char* kLogDdl = "CREATE TABLE clash_log (code INT NULL, label VARCHAR(40) NULL)";

std::vector<int> Ports(const char* name) {
  std::vector<int> ports;
  std::stringstream list(std::getenv(name) != nullptr ? std::getenv(name) : "");
  for (std::string p; std::getline(list, p, ',');) ports.push_back(std::stoi(p));
  return ports;
}

// The administrative account on one node; reads wait until the node applied every write the
// cluster committed before them.
std::unique_ptr<AdminDatabase> NodeAdmin(int port) {
  GatewaySettings s = TestSettings();
  s.mysqlSocket.clear();
  s.mysqlPort = port;
  auto db = std::make_unique<AdminDatabase>(s);
  db->Execute("SET SESSION wsrep_sync_wait = 1");
  return db;
}

class ClusterClashIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    nodes_ = Ports("TARKO_TEST_CLUSTER_NODE_PORTS");
    gateways_ = Ports("TARKO_TEST_CLUSTER_GATEWAY_PORTS");
    if (nodes_.size() < 2 || gateways_.size() < 2) {
      GTEST_SKIP() << "no cluster (run tests/datacenter/cluster_clash_test.sh)";
    }
    GatewaySettings s = TestSettings();
    s.mysqlSocket.clear();
    s.mysqlPort = nodes_[0];
    AdminCommands admin(s);
    std::ostringstream out;
    WarehouseTable visit{};
    visit.name = "clash_visit";
    visit.createStatement = kClashDdl;
    visit.mode = 2;
    admin.AddTable(visit, out);
    WarehouseTable log{};
    log.name = "clash_log";
    log.createStatement = kLogDdl;
    log.mode = 1;
    admin.AddTable(log, out);
    unit_.code = "C" + wire::RandomNonce().substr(0, 8);
    unit_.secret = admin.AddUnit(unit_.code, out);
    for (int port : nodes_) admins_.push_back(NodeAdmin(port));
  }

  ClientAuth Auth() const { return {unit_.code, unit_.secret, "T3st-Key.2026", true, {}}; }
  std::string Db() const { return "dw_" + unit_.code; }

  DataPacket Shape(const std::string& table) const {
    wire::WireValue v;
    const auto a = TestClient(gateways_[0])
                       .Call(GetCDSDBCall(unit_.code, Db(), "select * from " + table + " limit 0"),
                             Auth(), &v);
    EXPECT_EQ(a.status, 200) << a.body;
    return packet::DatasetTextToPacket(v.text).packet;
  }

  // The rows' own cells; the unit column the warehouse copy adds comes last.
  std::string Delta(const DataPacket& shape, std::vector<std::vector<std::string>> rows) const {
    tarko::testing::DeltaBuilder delta(shape.fields);
    for (auto& cells : rows) {
      cells.push_back(unit_.code);
      EXPECT_EQ(cells.size(), shape.fieldCount());
      if (cells.size() != shape.fieldCount()) return {};
      std::vector<Value> row;
      for (size_t f = 0; f < shape.fieldCount(); ++f) {
        row.push_back(packet::ConvertValue(shape.fields[f], Value(cells[f])));
      }
      delta.Insert(row);
    }
    return packet::PacketToDatasetText(delta.packet());
  }

  // Sends the delta through gateway `g` as an agent does: an error is sent again, same key.
  wire::WireValue Send(size_t g, const std::string& table, const std::string& delta,
                       const std::string& key) const {
    wire::WireValue v;
    for (int attempt = 0; attempt < 5; ++attempt) {
      const auto a = TestClient(gateways_[g])
                         .Call(UpdateCDSDBCall(unit_.code, Db(),
                                               "select * from " + table + " limit 0", delta, key),
                               Auth(), &v);
      if (a.status == 200 && v.kind != wire::ValueKind::Exception) return v;
      ADD_FAILURE() << "gateway " << g + 1 << " answered " << a.status << " " << v.text;
    }
    return v;
  }

  // Every node's rows of `sql` (one text line per row); all nodes must hold the same.
  std::string SameOnEveryNode(const std::string& sql) {
    std::vector<std::string> seen;
    for (auto& db : admins_) {
      std::string text;
      for (const auto& row : db->QueryText(sql)) {
        for (const auto& cell : row) text += cell.value_or("NULL") + "|";
        text += "\n";
      }
      seen.push_back(text);
    }
    for (size_t n = 1; n < seen.size(); ++n) EXPECT_EQ(seen[n], seen[0]) << "node " << n + 1;
    return seen[0];
  }

  int64_t Clashes() {
    int64_t sum = 0;
    for (auto& db : admins_) {
      for (const auto& row :
           db->QueryText("SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_local_cert_failures', "
                         "'wsrep_local_bf_aborts')")) {
        sum += std::stoll(row[1].value_or("0"));
      }
    }
    return sum;
  }

  std::vector<int> nodes_;
  std::vector<int> gateways_;
  Unit unit_;
  std::vector<std::unique_ptr<AdminDatabase>> admins_;
};

// Both gateways start their delta at once, `rounds` times; `work(g, round)` is one side.
template <typename Work>
void AtOnce(int rounds, Work work) {
  for (int r = 0; r < rounds; ++r) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> sides;
    for (size_t g = 0; g < 2; ++g) {
      sides.emplace_back([&, g] {
        start.wait();
        work(g, r);
      });
    }
    go.set_value();
    for (auto& t : sides) t.join();
  }
}

TEST_F(ClusterClashIntegration, SameRowsFromTwoNodesEndWholeAndIdenticalEverywhere) {
  const DataPacket shape = Shape("clash_visit");
  const int64_t clashesBefore = Clashes();
  constexpr int kRounds = 20;
  AtOnce(kRounds, [&](size_t g, int r) {
    const std::string tag = "gw" + std::to_string(g + 1) + "-" + std::to_string(r);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kSharedRows; ++i) rows.push_back({std::to_string(i), tag, "1.50"});
    EXPECT_EQ(Send(g, "clash_visit", Delta(shape, rows), wire::NewDeltaKey()).integer, 0);
  });
  // Whichever delta committed last holds every row: never some rows of each.
  const std::string rows = SameOnEveryNode(
      "SELECT COUNT(*), COUNT(DISTINCT note), MIN(note) FROM " + Db() + ".clash_visit");
  EXPECT_EQ(rows.substr(0, rows.find('|')), std::to_string(kSharedRows));
  EXPECT_NE(rows.find("|1|gw"), std::string::npos) << rows;
  EXPECT_NE(rows.find("-" + std::to_string(kRounds - 1) + "|"), std::string::npos) << rows;
  EXPECT_EQ(SameOnEveryNode("SELECT COUNT(*) FROM " + Db() + ".dw_delta_receipt"),
            std::to_string(2 * kRounds) + "|\n");
  // The clash really happened: commits refused at certification or aborted by the other node's
  // write, each run again by the gateway.
  EXPECT_GT(Clashes(), clashesBefore);
}

TEST_F(ClusterClashIntegration, ADeltaSentToBothGatewaysAtOnceIsAppliedOnce) {
  const DataPacket shape = Shape("clash_log");
  constexpr int kRounds = 10;
  std::vector<std::string> keys;
  for (int r = 0; r < kRounds; ++r) keys.push_back(wire::NewDeltaKey());
  // A table without a key: a second application would add every row again.
  AtOnce(kRounds, [&](size_t g, int r) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kTwinRows; ++i) {
      rows.push_back({std::to_string(i), "twin-" + std::to_string(r)});
    }
    EXPECT_EQ(Send(g, "clash_log", Delta(shape, rows), keys[static_cast<size_t>(r)]).integer, 0);
  });
  const std::string counts = SameOnEveryNode("SELECT label, COUNT(*), COUNT(DISTINCT code) FROM " +
                                             Db() + ".clash_log GROUP BY label ORDER BY label");
  std::string expected;
  std::vector<std::string> labels;
  for (int r = 0; r < kRounds; ++r) labels.push_back("twin-" + std::to_string(r));
  std::sort(labels.begin(), labels.end());
  for (const auto& l : labels) {
    expected += l + "|" + std::to_string(kTwinRows) + "|" + std::to_string(kTwinRows) + "|\n";
  }
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(SameOnEveryNode("SELECT COUNT(*) FROM " + Db() + ".dw_delta_receipt"),
            std::to_string(kRounds) + "|\n");
}

// The gateways share the accepted nonces through the cluster: a signed request replayed to the
// other gateway (another node) is refused, and of one request sent to both at once exactly one is
// answered, the twin insert of its nonce losing on the other node.
TEST_F(ClusterClashIntegration, ASignedRequestReplayedToTheOtherGatewayIsRefused) {
  const auto select = [&](size_t g, const std::string& nonce) {
    ClientAuth auth = Auth();
    auth.fixedNonce = nonce;
    return TestClient(gateways_[g])
        .Call(GetCDSDBCall(unit_.code, Db(), "select 1"), auth, nullptr)
        .status;
  };
  for (size_t first = 0; first < 2; ++first) {
    const std::string nonce = wire::RandomNonce();
    EXPECT_EQ(select(first, nonce), 200);
    EXPECT_EQ(select(1 - first, nonce), 401) << "replayed to gateway " << 2 - first;
    EXPECT_EQ(select(first, nonce), 401) << "replayed to gateway " << first + 1;
  }
  constexpr int kRounds = 20;
  std::vector<std::string> nonces;
  for (int r = 0; r < kRounds; ++r) nonces.push_back(wire::RandomNonce());
  std::vector<std::array<int, 2>> answers(kRounds);
  AtOnce(kRounds, [&](size_t g, int r) {
    answers[static_cast<size_t>(r)][g] = select(g, nonces[static_cast<size_t>(r)]);
  });
  for (int r = 0; r < kRounds; ++r) {
    const auto& a = answers[static_cast<size_t>(r)];
    EXPECT_EQ(std::count(a.begin(), a.end(), 200), 1)
        << "round " << r << ": " << a[0] << " and " << a[1];
    EXPECT_EQ(std::count(a.begin(), a.end(), 401), 1) << "round " << r;
  }
}

}  // namespace
}  // namespace tarko::datacenter::testing
