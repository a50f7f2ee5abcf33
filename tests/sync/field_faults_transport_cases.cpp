// Faults between the agent and the gateway: a unit the gateway refuses, a gateway that accepts
// connections and answers nothing, and statements and rows the datacenter refuses for good.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shell/config/config_cipher.h"
#include "sync/field_fault_case.h"

namespace tarko::sync::testing {
namespace {

// A gateway dead behind a proxy: the port accepts connections, and then either nothing ever
// comes back, or the connection is closed at once ("Empty reply from server").
class DeadGateway {
 public:
  enum class Kind { Silent, ClosesAtOnce };

  explicit DeadGateway(Kind kind) : kind_(kind) {}
  ~DeadGateway() { Stop(); }

  int Start() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ < 0) throw std::runtime_error("no socket for the dead gateway");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 64) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("the dead gateway cannot listen");
    // The system completes the handshakes of a listening socket by itself: a silent gateway
    // needs no accept at all.
    if (kind_ == Kind::ClosesAtOnce) {
      accepter_ = std::thread([this] {
        while (!stopping_) {
          const int connection = ::accept(socket_, nullptr, nullptr);
          if (connection < 0) continue;
          // The request is read first: closing on unread bytes would reset the connection.
          char request[4096];
          (void)::recv(connection, request, sizeof(request), 0);
          ::close(connection);
        }
      });
    }
    return ntohs(address.sin_port);
  }

  void Stop() {
    if (socket_ < 0) return;
    stopping_ = true;
    ::shutdown(socket_, SHUT_RDWR);  // ends a blocked accept
    if (accepter_.joinable()) accepter_.join();
    ::close(socket_);
    socket_ = -1;
  }

 private:
  Kind kind_;
  int socket_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
};

// The agent's INI file with one enciphered value replaced.
void ReplaceIniValue(AgentCycleRig& rig, const std::string& key, const std::string& value) {
  const std::string ini = FileText(rig.agentIniPath());
  const std::string replaced =
      std::regex_replace(ini, std::regex("\n" + key + "=[^\n]*"),
                         "\n" + key + "=" + shell::EncryptConfigPassword(value));
  if (replaced == ini) throw std::runtime_error(key + " is not in the agent's INI file");
  std::ofstream(rig.agentIniPath()) << replaced;
}

void PointAgentAt(AgentCycleRig& rig, int port) {
  Hospital(rig).Exec("UPDATE sys_var SET sys_value = '" + std::to_string(port) +
                     "' WHERE sys_name = 'PCU_DW_EMR_PORT'");
}

void FillRows(AgentCycleRig& rig, const std::string& table, int rows) {
  std::string values;
  for (int i = 1; i <= rows; ++i)
    values += (i > 1 ? ",(" : "(") + std::to_string(i) + ",'row " + std::to_string(i) + "')";
  Hospital(rig).Exec("INSERT INTO " + table + " (id, v) VALUES " + values);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A refused unit is refused on every call alike: the first refusal ends the cycle, with the
// gateway's reason, instead of ten minutes of retries per call.
FieldFaultCase RefusedUnit(const std::string& name, const std::string& reason,
                           std::function<void(AgentCycleRig&)> arrange) {
  FieldFaultCase c;
  c.name = name;
  c.tables = {KeyedTable("ff_refused")};
  c.arrange = std::move(arrange);
  c.exitCode = 3;
  c.line = "HTTP 401: " + reason;
  c.check = [reason](AgentCycleRig&, const CycleResult& r) {
    EXPECT_NE(r.LinesWith("Access refused by the datacenter: HTTP 401: " + reason, 1), "")
        << r.Tail(20);
  };
  c.limit = std::chrono::seconds(20);
  return c;
}

FieldFaultCase DeadGatewayCase(const std::string& name, DeadGateway::Kind kind,
                               const std::string& line) {
  FieldFaultCase c;
  c.name = name;
  c.tables = {KeyedTable("ff_dead")};
  auto gateway = std::make_shared<DeadGateway>(kind);
  c.arrange = [gateway](AgentCycleRig& rig) { PointAgentAt(rig, gateway->Start()); };
  c.exitCode = 4;
  c.line = line;
  c.check = [gateway](AgentCycleRig&, const CycleResult& r) {
    gateway->Stop();
    EXPECT_NE(r.LinesWith("Datacenter unreachable: ", 1), "") << r.Tail(20);
  };
  return c;
}

// The warehouse copy refuses rows for a reason of its own (here a full table, as with a full
// disk): the reason is on the line, no further delta of the table is sent after it, and the table
// is given up for the cycle.
FieldFaultCase FullWarehouseTable() {
  FieldFaultCase c;
  c.name = "WarehouseTableRefusesRowsWithItsReason";
  c.tables = {KeyedTable("ff_full")};
  c.arrange = [](AgentCycleRig& rig) {
    FillRows(rig, "ff_full", 200);
    // A memory table is as large as the session's heap-table limit when it was made: room for
    // some 60 rows.
    DumpSession warehouse(rig.datacenterServer(), rig.warehouseDatabase());
    warehouse.Exec("SET SESSION max_heap_table_size = 16384");
    warehouse.Exec("ALTER TABLE ff_full ENGINE=MEMORY");
  };
  c.exitCode = 8;
  c.line = "row(s) not applied at the datacenter : The table 'ff_full' is full";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    EXPECT_NE(r.LinesWith("Table ff_full given up for this cycle after 1 failed attempt", 1), "")
        << r.Tail(20);
    const std::string refused = r.LinesWith(" E Delta to ff_full : ", 100);
    EXPECT_EQ(Occurrences(refused, " E Delta to ff_full : "), 1u)
        << "more than one refused delta:\n"
        << refused;
    EXPECT_NE(WarehouseCount(rig, "ff_full"), "200");
  };
  return c;
}

// A statement the datacenter refuses for good ends that table at once; the next table is still
// synchronized. Here the first table's warehouse copy is a view of a table that is gone, so every
// read of it is answered with an error.
FieldFaultCase RefusedStatementEndsOnlyItsTable() {
  FieldFaultCase c;
  c.name = "RefusedStatementEndsItsTableAndTheNextTableRuns";
  c.tables = {KeyedTable("ff_gone"), KeyedTable("ff_next")};
  c.arrange = [](AgentCycleRig& rig) {
    FillRows(rig, "ff_gone", 3);
    FillRows(rig, "ff_next", 4);
    DumpSession warehouse(rig.datacenterServer(), rig.warehouseDatabase());
    warehouse.Exec("RENAME TABLE ff_gone TO ff_gone_base");
    warehouse.Exec("CREATE VIEW ff_gone AS SELECT * FROM ff_gone_base");
    warehouse.Exec("DROP TABLE ff_gone_base");
  };
  c.exitCode = 8;
  c.line = "Table ff_gone given up for this cycle after 1 failed attempt : ff_gone : ";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    // add-table registers a table in every unit's warehouse; a view left here would refuse that.
    Warehouse(rig).Exec("DROP VIEW ff_gone");
    EXPECT_NE(r.LinesWith("references invalid table", 1), "") << r.Tail(20);
    EXPECT_EQ(WarehouseCount(rig, "ff_next"), "4") << r.Tail(30);
  };
  return c;
}

}  // namespace

std::vector<FieldFaultCase> TransportFaultCases() {
  const std::string wrong(64, '0');
  return {
      RefusedUnit("WrongUnitSecretIsRefusedAtOnce", "unit secret mismatch",
                  [wrong](AgentCycleRig& rig) { ReplaceIniValue(rig, "UNIT_SECRET", wrong); }),
      RefusedUnit("RevokedUnitIsRefusedAtOnce", "unit not enrolled",
                  [](AgentCycleRig& rig) {
                    const auto r = rig.AdminCommand({"revoke-unit", rig.unitCode()});
                    if (r.exitCode != 0) throw std::runtime_error("revoke-unit: " + r.errors);
                  }),
      RefusedUnit("WrongSecureKeyIsRefusedAtOnce", "signature mismatch",
                  [](AgentCycleRig& rig) {
                    ReplaceIniValue(rig, "DATACENTER_SECURE_KEY", std::string(32, 'f'));
                  }),
      DeadGatewayCase("GatewayThatNeverAnswersIsUnreachable", DeadGateway::Kind::Silent,
                      "timed out"),
      DeadGatewayCase("GatewayThatClosesAtOnceIsUnreachable", DeadGateway::Kind::ClosesAtOnce,
                      "Empty reply from server"),
      FullWarehouseTable(),
      RefusedStatementEndsOnlyItsTable(),
  };
}

}  // namespace tarko::sync::testing
