// Load test of the gateway: N simulated agents (one enrolled unit each) read and apply deltas
// at once against the real gateway over loopback HTTP and the datacenter MariaDB of
// TARKO_TEST_DC_*. Bounded: every agent runs a fixed number of rounds. Prints calls per second
// and latency percentiles per N, then reads every unit's table back through the gateway and
// checks that each row sent arrived byte for byte. BM_AgentTransportLoad runs the same load with
// the agent program's own remote calls (a sync thread's CallGetCDSDB / CallUpdateCDSDB over its
// own remote-function client), so failures are counted only after the transports' own retries.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "dataaccess/mysql/delta_builder.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/rtc_client.h"
#include "datacenter/admin/admin_commands.h"
#include "datacenter/database/admin_database.h"
#include "datacenter/gateway_fixture.h"
#include "datacenter/security/shared_nonce_store.h"
#include "sync/remote_status_recorder.h"
#include "sync/tarko_dw_sync_thread.h"
#include "wire/delta_key.h"
#include "wire/request_signing.h"
#include "wire/zlib_body.h"

namespace tarko::datacenter::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::GatewayEnvironment;
using testing::Unit;

constexpr int kRowsPerDelta = 20;
constexpr int kTotalRounds = 600;  // shared by the agents of one run
const std::string kThai = "\xca\xc7\xd1\xca\xb4\xd5 \xe2\xc3\xa7\xbe\xd2\xba\xe0\xa4";

const char* kTableDdl =
    "CREATE TABLE bench_visit (vn VARCHAR(20) NOT NULL PRIMARY KEY, hn VARCHAR(9) NULL, "
    "note VARCHAR(100) NULL, amount DECIMAL(10,2) NULL) DEFAULT CHARSET=tis620";

// One agent: a kept-alive HTTP client that signs every call as its unit.
class Agent {
 public:
  Agent(const Unit& unit, const std::string& key, int port)
      : unit_(unit), key_(key), client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    client_.set_read_timeout(std::chrono::seconds(120));
  }

  wire::WireValue Call(const wire::RemoteCall& call) {
    const std::string body = wire::CompressBody(wire::EncodeCall(call));
    httplib::Headers headers;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (auto& [k, v] : wire::SignRequest({unit_.code, unit_.secret, key_}, "POST", "/CDS", body,
                                          now, wire::RandomNonce())) {
      headers.emplace(k, v);
    }
    auto res = client_.Post("/CDS", headers, body, "application/x-tarko-rfc");
    if (!res || res->status != 200) {
      return wire::WireValue::Exception(
          "HTTP " + (res ? std::to_string(res->status) : httplib::to_string(res.error())));
    }
    return wire::DecodeResult(wire::DecompressBody(res->body, 1u << 30));
  }

  const Unit& unit() const { return unit_; }
  std::string db() const { return "dw_" + unit_.code; }

 private:
  Unit unit_;
  std::string key_;
  httplib::Client client_;
};

struct RunResult {
  std::vector<double> latenciesMs;
  int failures = 0;
  std::string firstFailure;
  double longestErrorSeconds = 0;  // longest call over 1 s when calls are retried
  int retriedErrors = 0;           // errors the transports retried by themselves
  int64_t requests = 0;            // HTTP requests sent by the transports, retries included
};

// Against a gateway outside this process (TARKO_BENCH_GATEWAY_PORT, e.g. the load balancer of
// scripts/cluster.sh) whose secure key is the fixture's; otherwise the fixture's own gateway.
int GatewayPort(GatewayEnvironment& env) {
  const char* port = std::getenv("TARKO_BENCH_GATEWAY_PORT");
  return port != nullptr ? std::stoi(port) : env.cds().port();
}

// TARKO_BENCH_DELTA_KEYS=0 sends the deltas without a key, as an agent without delta keys does:
// the gateway then writes no receipt, so the load test compares with builds that had none.
bool DeltaKeys() {
  const char* s = std::getenv("TARKO_BENCH_DELTA_KEYS");
  return s == nullptr || std::string_view(s) != "0";
}

wire::RemoteCall RoundDeltaCall(const std::string& code, const std::string& db,
                                const std::string& text) {
  const std::string sql = "select * from bench_visit limit 0";
  return DeltaKeys() ? testing::UpdateCDSDBCall(code, db, sql, text, wire::NewDeltaKey())
                     : testing::UpdateCDSDBCall(code, db, sql, text);
}

// A failed call is sent again, as the agents' transports do, for at most this long
// (TARKO_BENCH_RETRY_SECONDS; 0: a failure counts at once). A delta goes again with its key.
double RetrySeconds() {
  const char* s = std::getenv("TARKO_BENCH_RETRY_SECONDS");
  return s != nullptr ? std::stod(s) : 0;
}

// A call, sent again with a growing pause while it fails, for at most RetrySeconds().
wire::WireValue CallRetried(Agent& agent, const wire::RemoteCall& call) {
  const auto start = Clock::now();
  wire::WireValue v = agent.Call(call);
  for (auto pause = std::chrono::milliseconds(100);
       v.kind == wire::ValueKind::Exception &&
       std::chrono::duration<double>(Clock::now() - start).count() < RetrySeconds();
       pause = std::min(pause * 2, std::chrono::milliseconds(2000))) {
    std::this_thread::sleep_for(pause);
    v = agent.Call(call);
  }
  return v;
}

// The rows agent `a` sends in round `r`.
std::vector<std::vector<packet::Value>> RoundRows(const packet::DataPacket& shape,
                                                  const std::string& code, int r) {
  std::vector<std::vector<packet::Value>> rows;
  for (int i = 0; i < kRowsPerDelta; ++i) {
    const std::string vn = std::to_string(r) + "-" + std::to_string(i);
    std::vector<std::string> cells = {vn, std::to_string(i), kThai + " " + vn,
                                      std::to_string(r) + ".25", code};
    std::vector<packet::Value> row;
    for (size_t f = 0; f < shape.fieldCount(); ++f) {
      row.push_back(packet::ConvertValue(shape.fields[f], packet::Value(cells[f])));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A signature read like the agent's, before each round's delta of the rows found missing.
const char* kSignatureRead =
    "select count(*) as cc, sum(CONV(SUBSTRING(md5(concat_ws(vn,hn,note)), 1,8),16,10)) as "
    "sig from bench_visit";

packet::DataPacket RoundDelta(const packet::DataPacket& shape, const std::string& code, int r) {
  tarko::testing::DeltaBuilder delta(shape.fields);
  for (auto& row : RoundRows(shape, code, r)) delta.Insert(row);
  return delta.packet();
}

void AgentLoop(Agent& agent, const packet::DataPacket& shape, int rounds, RunResult& out) {
  for (int r = 0; r < rounds; ++r) {
    const std::string text = packet::PacketToDatasetText(RoundDelta(shape, agent.unit().code, r));
    const std::string read = kSignatureRead;
    for (const auto& call : {testing::GetCDSDBCall(agent.unit().code, agent.db(), read),
                             RoundDeltaCall(agent.unit().code, agent.db(), text)}) {
      const auto start = Clock::now();
      wire::WireValue v = CallRetried(agent, call);
      const double spent = std::chrono::duration<double>(Clock::now() - start).count();
      if (spent > 1.0 && RetrySeconds() > 0) {  // slow or retried: the longest wait an agent saw
        out.longestErrorSeconds = std::max(out.longestErrorSeconds, spent);
      }
      out.latenciesMs.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (v.kind == wire::ValueKind::Exception ||
          (v.kind == wire::ValueKind::Integer && v.integer)) {
        if (out.failures++ == 0) out.firstFailure = v.text + std::to_string(v.integer);
      }
    }
  }
}

const char* kReadBack = "select vn, hn, note, amount, hospcode from bench_visit";

// One agent as the agent program calls the gateway: a sync thread (never started; its calls run
// on the caller's thread) with its own remote-function client at the agent's time-outs. Reads go
// through CallGetCDSDB and deltas through CallUpdateCDSDB, so every retry, pause, give-up and
// delta key is the transports' own. The "Error : " lines they write are counted as retried
// errors.
class TransportAgent {
 public:
  TransportAgent(const Unit& unit, const std::string& key, int port)
      : unit_(unit), thread_(dataaccess::ConnectionSettings{}, &status_, nullptr) {
    remote::HttpSettings http;  // the defaults are the agent's time-outs
    http.host = "127.0.0.1";
    http.port = std::to_string(port);
    http.credentials = {unit.code, unit.secret, key};
    thread_.RtcClient().Configure(http);
    thread_.FHospitalCode = unit.code;
    thread_.CurrentDWTableName = "bench_visit";
    thread_.ShowStatus("I", "start");  // the line the transports' error reports rewrite
    // Called after every request, answered or not: the tries, the transports' retries included.
    thread_.RtcClient().Http().SetTrafficHandlers({}, [this](int64_t) { ++requests_; });
  }

  // The read's rows; none when the transport gave up.
  std::optional<packet::DataPacket> Read(const std::string& sql) {
    return thread_.CallGetCDSDB(db(), sql);
  }
  // The gateway's count of rows it could not apply; throws when the transport gave up.
  int64_t Update(const packet::DataPacket& delta) {
    return thread_.CallUpdateCDSDB(db(), "select * from bench_visit", delta);
  }
  int RetriedErrors() {
    int n = 0;
    for (const auto& e : status_.Events()) n += e.text.find("Error : ") != std::string::npos;
    return n;
  }
  int64_t Requests() const { return requests_; }
  std::string db() const { return "dw_" + unit_.code; }

 private:
  int64_t requests_ = 0;
  Unit unit_;
  sync::StatusRecorder status_;
  sync::TTarkoDWSyncThread thread_;
};

// A call the transport gave up on, or a delta with rows not applied, is a failure the agent's
// caller sees. Nothing is sent again here: a failed delta's rows count as lost too.
void TransportAgentLoop(TransportAgent& agent, const packet::DataPacket& shape,
                        const std::string& code, int rounds, RunResult& out) {
  const auto failed = [&](const std::string& what) {
    if (out.failures++ == 0) out.firstFailure = what;
  };
  const auto timed = [&](const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out.latenciesMs.push_back(ms);
    out.longestErrorSeconds = std::max(out.longestErrorSeconds, ms / 1000);
  };
  for (int r = 0; r < rounds; ++r) {
    const packet::DataPacket delta = RoundDelta(shape, code, r);
    timed([&] {
      if (!agent.Read(kSignatureRead)) failed("signature read gave up");
    });
    timed([&] {
      try {
        if (const int64_t notApplied = agent.Update(delta); notApplied != 0)
          failed(std::to_string(notApplied) + " rows not applied");
      } catch (const std::exception& e) {
        failed(e.what());
      }
    });
  }
  out.retriedErrors = agent.RetriedErrors();
  out.requests = agent.Requests();
}

// A unit's whole table through the benchmark's own client, retried like its calls: a fault run
// may be restarting a gateway just now.
std::optional<packet::DataPacket> ReadBack(Agent& agent) {
  const wire::WireValue v =
      CallRetried(agent, testing::GetCDSDBCall(agent.unit().code, agent.db(), kReadBack));
  if (v.kind != wire::ValueKind::String) return std::nullopt;
  return packet::DatasetTextToPacket(v.text).packet;
}

// Rows that did not arrive exactly as sent, over every agent; -1 when a table could not be read.
// readBack(i) is agent i's whole table.
int CountLost(std::vector<std::unique_ptr<Agent>>& agents, const packet::DataPacket& shape,
              int rounds,
              const std::function<std::optional<packet::DataPacket>(size_t)>& readBack) {
  int lost = 0;
  for (size_t a = 0; a < agents.size(); ++a) {
    const auto& agent = agents[a];
    const std::optional<packet::DataPacket> read = readBack(a);
    if (!read) return -1;
    const packet::DataPacket& rows = *read;
    std::map<std::string, std::string> stored;
    for (size_t r = 0; r < rows.rowCount(); ++r) {
      std::string line;
      for (size_t f = 1; f < rows.fieldCount(); ++f)
        line += packet::ValueToText(rows.value(r, f)) + "|";
      stored[packet::ValueToText(rows.value(r, 0))] = line;
    }
    for (int r = 0; r < rounds; ++r) {
      for (const auto& row : RoundRows(shape, agent->unit().code, r)) {
        std::string line;
        for (size_t f = 1; f < row.size(); ++f) line += packet::ValueToText(row[f]) + "|";
        auto it = stored.find(packet::ValueToText(row[0]));
        if (it == stored.end() || it->second != line) ++lost;
      }
    }
    if (stored.size() != static_cast<size_t>(rounds * kRowsPerDelta)) ++lost;
  }
  return lost;
}

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

std::vector<Unit>& Units(GatewayEnvironment& env, size_t n) {
  static std::vector<Unit> units;
  while (units.size() < n) units.push_back(env.Enrol("L"));
  return units;
}

void RegisterBenchTable(GatewayEnvironment& env) {
  static const bool registered = [&] {
    WarehouseTable t;
    t.name = "bench_visit";
    t.createStatement = kTableDdl;
    t.mode = 2;
    std::ostringstream out;
    AdminCommands(env.settings()).AddTable(t, out);
    return true;
  }();
  (void)registered;
}

// The fixture's environment with the benchmark's table; none (the run skipped) without servers.
GatewayEnvironment* BenchEnvironment(benchmark::State& state) {
  if (!testing::HaveServers()) {
    state.SkipWithError("TARKO_TEST_DC_PORT is not set (no MariaDB servers)");
    return nullptr;
  }
  GatewayEnvironment& env = GatewayEnvironment::Get();
  RegisterBenchTable(env);
  return &env;
}

// Who makes the agents' calls: the benchmark's own client, or the agent program's transports.
enum class Callers { Benchmark, Transports };

void RunLoad(benchmark::State& state, GatewayEnvironment& env, int port,
             Callers callers = Callers::Benchmark) {
  const int n = static_cast<int>(state.range(0));
  const char* total = std::getenv("TARKO_BENCH_TOTAL_ROUNDS");  // a longer run, e.g. for faults
  const int rounds = std::max(20, (total != nullptr ? std::stoi(total) : kTotalRounds) / n);
  std::vector<std::unique_ptr<Agent>> agents;
  for (const Unit& u : Units(env, static_cast<size_t>(n))) {
    if (agents.size() == static_cast<size_t>(n)) break;
    env.admin().Execute("DELETE FROM dw_" + u.code + ".bench_visit");
    agents.push_back(std::make_unique<Agent>(u, env.settings().secureKey, port));
  }
  const wire::WireValue shapeText = agents[0]->Call(testing::GetCDSDBCall(
      agents[0]->unit().code, agents[0]->db(), "select * from bench_visit limit 0"));
  const packet::DataPacket shape = packet::DatasetTextToPacket(shapeText.text).packet;
  std::vector<std::unique_ptr<TransportAgent>> transports;
  if (callers == Callers::Transports) {
    for (const auto& a : agents) {
      transports.push_back(
          std::make_unique<TransportAgent>(a->unit(), env.settings().secureKey, port));
    }
  }

  std::vector<RunResult> results(static_cast<size_t>(n));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        const auto a = static_cast<size_t>(i);
        if (callers == Callers::Transports) {
          TransportAgentLoop(*transports[a], shape, agents[a]->unit().code, rounds, results[a]);
        } else {
          AgentLoop(*agents[a], shape, rounds, results[a]);
        }
      });
    }
    for (auto& t : threads) t.join();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::vector<double> all;
  int failures = 0, retried = 0;
  int64_t requests = 0;
  double longestError = 0;
  for (auto& r : results) {
    retried += r.retriedErrors;
    requests += r.requests;
    longestError = std::max(longestError, r.longestErrorSeconds);
    all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    failures += r.failures;
    if (!r.firstFailure.empty()) std::fprintf(stderr, "failed call: %s\n", r.firstFailure.c_str());
  }
  const int lost = CountLost(agents, shape, rounds, [&](size_t a) {
    if (callers == Callers::Transports) return transports[a]->Read(kReadBack);
    return ReadBack(*agents[a]);
  });
  std::fprintf(stderr, "lost rows: %d\n", lost);
  if (callers == Callers::Transports) {
    std::fprintf(stderr, "longest call, the transports' retries included: %.2f s\n", longestError);
    std::fprintf(stderr,
                 "errors the transports retried: %d with a pause; requests sent: %lld for %zu "
                 "calls\n",
                 retried, static_cast<long long>(requests), all.size());
    state.counters["retried_errors"] = retried;
    state.counters["requests"] = static_cast<double>(requests);
  } else if (RetrySeconds() > 0) {
    std::fprintf(stderr, "longest wait of a call: %.1f s\n", longestError);
  }
  // Every delta carried a key: the receipts each unit keeps stay within the bound.
  int64_t receipts = 0;
  for (auto& agent : agents) {
    const auto count =
        env.admin().QueryValue("SELECT COUNT(*) FROM " + agent->db() + ".dw_delta_receipt");
    receipts = std::max<int64_t>(receipts, count ? std::stoll(*count) : 0);
  }
  state.counters["receipts_max_per_unit"] = static_cast<double>(receipts);
  state.counters["receipts_bound"] = env.settings().deltaReceiptsPerUnit;
  const double calls = static_cast<double>(all.size());
  state.counters["agents"] = n;
  state.counters["calls"] = calls;
  state.counters["calls_per_s"] = calls / seconds;
  state.counters["p50_ms"] = Percentile(all, 0.50);
  state.counters["p90_ms"] = Percentile(all, 0.90);
  state.counters["p99_ms"] = Percentile(all, 0.99);
  state.counters["failed_calls"] = failures;
  state.counters[callers == Callers::Transports ? "longest_call_s" : "longest_error_s"] =
      longestError;
  state.counters["lost_rows"] = lost;
  if (lost != 0 || failures != 0) state.SkipWithError("rows lost or calls failed");
  // The bound is the fixture gateway's; an outside gateway (the cluster's) has its own.
  if (std::getenv("TARKO_BENCH_GATEWAY_PORT") == nullptr &&
      receipts > env.settings().deltaReceiptsPerUnit) {
    state.SkipWithError("receipts unbounded");
  }
}

void BM_GatewayLoad(benchmark::State& state) {
  GatewayEnvironment* const bench = BenchEnvironment(state);
  if (bench == nullptr) return;
  GatewayEnvironment& env = *bench;
  RunLoad(state, env, GatewayPort(env));
}

// The same load with the agent program's own remote calls and their retry rules (no retry of the
// benchmark's own): what an agent's caller sees, e.g. through a load balancer during faults.
void BM_AgentTransportLoad(benchmark::State& state) {
  GatewayEnvironment* const bench = BenchEnvironment(state);
  if (bench == nullptr) return;
  GatewayEnvironment& env = *bench;
  RunLoad(state, env, GatewayPort(env), Callers::Transports);
}

// The same load against a gateway that also records every nonce in the database (several
// gateways sharing replay protection): the cost of the shared nonce store.
void BM_GatewayLoadSharedNonces(benchmark::State& state) {
  GatewayEnvironment* const bench = BenchEnvironment(state);
  if (bench == nullptr) return;
  GatewayEnvironment& env = *bench;
  GatewaySettings settings = env.settings();
  settings.sharedNonces = 1;
  DatabaseCredentialSource credentials(settings);
  RequestAuthenticator authenticator(settings.secureKey, credentials);
  SharedNonceStore nonces(settings, wire::VerifierOptions{}.nonceSeconds);
  authenticator.ShareNonces(&nonces);
  GatewayService service(settings);
  GatewayServer server(settings, service, authenticator);
  server.Start();
  RunLoad(state, env, server.cdsPort());
}

// One delta of N inserted rows (10,000, and 20 as in the load test) into the keyed table, applied
// through the gateway once as an agent without delta keys sends it and once with a key (recorded
// in the unit's receipts), alternately, so both see the same machine. The table is emptied before
// each call, outside the timing. Reports the median of each and their ratio (the cost of the key
// store), and both against the same rows inserted as one SQL transaction on a direct session,
// statement by statement (the cost of going through the gateway).
void BM_DeltaWithAndWithoutKey(benchmark::State& state) {
  GatewayEnvironment* const bench = BenchEnvironment(state);
  if (bench == nullptr) return;
  GatewayEnvironment& env = *bench;
  Agent agent(Units(env, 1)[0], env.settings().secureKey, env.cds().port());
  const wire::WireValue shapeText = agent.Call(
      testing::GetCDSDBCall(agent.unit().code, agent.db(), "select * from bench_visit limit 0"));
  const packet::DataPacket shape = packet::DatasetTextToPacket(shapeText.text).packet;
  tarko::testing::DeltaBuilder delta(shape.fields);
  const int rows = static_cast<int>(state.range(0));
  for (int i = 0; i < rows; ++i) {
    std::vector<std::string> cells = {"D" + std::to_string(i), std::to_string(i % 1000),
                                      kThai + " " + std::to_string(i), "17.25", agent.unit().code};
    std::vector<packet::Value> row;
    for (size_t f = 0; f < shape.fieldCount(); ++f) {
      row.push_back(packet::ConvertValue(shape.fields[f], packet::Value(cells[f])));
    }
    delta.Insert(row);
  }
  const std::string text = packet::PacketToDatasetText(delta.packet());
  // The same rows as one SQL transaction on a direct session: the yardstick of a delta's cost.
  std::vector<std::string> inserts;
  for (int i = 0; i < rows; ++i) {
    inserts.push_back("INSERT INTO " + dataaccess::QuoteIdentifier(agent.db()) +
                      ".bench_visit (vn, hn, note, amount, hospcode) VALUES (" +
                      dataaccess::EngineStringLiteral("D" + std::to_string(i)) + ", " +
                      dataaccess::EngineStringLiteral(std::to_string(i % 1000)) + ", " +
                      dataaccess::EngineStringLiteral(kThai + " " + std::to_string(i)) +
                      ", 17.25, " + dataaccess::EngineStringLiteral(agent.unit().code) + ")");
  }
  dataaccess::MySqlConnection direct(AdminConnectionSettings(env.settings()));
  direct.Open();
  std::vector<double> sqlMs;
  const auto timedTransaction = [&] {
    env.admin().Execute("DELETE FROM " + agent.db() + ".bench_visit");
    const auto start = Clock::now();
    direct.Execute("START TRANSACTION");
    for (const std::string& insert : inserts) direct.Execute(insert);
    direct.Execute("COMMIT");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sqlMs.push_back(ms);
    return ms;
  };
  int failures = 0;
  std::vector<double> plainMs, keyedMs;
  const auto timedCall = [&](bool keyed) {
    env.admin().Execute("DELETE FROM " + agent.db() + ".bench_visit");
    const wire::RemoteCall call =
        keyed ? testing::UpdateCDSDBCall(agent.unit().code, agent.db(), "select * from bench_visit",
                                         text, wire::NewDeltaKey())
              : testing::UpdateCDSDBCall(agent.unit().code, agent.db(), "select * from bench_visit",
                                         text);
    const auto start = Clock::now();
    const wire::WireValue v = agent.Call(call);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (v.kind != wire::ValueKind::Integer || v.integer != 0) ++failures;
    (keyed ? keyedMs : plainMs).push_back(ms);
    return ms;
  };
  int round = 0;
  for (auto _ : state) {
    const bool keyedFirst = round++ % 2 == 1;
    const double a = timedCall(keyedFirst);
    const double b = timedCall(!keyedFirst);
    const double c = timedTransaction();
    state.SetIterationTime((a + b + c) / 1000.0);
  }
  const double plain = Percentile(plainMs, 0.5);
  const double keyed = Percentile(keyedMs, 0.5);
  const double sql = Percentile(sqlMs, 0.5);
  state.counters["sql_ms"] = sql;
  state.counters["plain_vs_sql"] = sql > 0 ? plain / sql : 0;
  state.counters["keyed_vs_sql"] = sql > 0 ? keyed / sql : 0;
  state.counters["rows"] = rows;
  state.counters["plain_ms"] = plain;
  state.counters["keyed_ms"] = keyed;
  state.counters["keyed_vs_plain"] = plain > 0 ? keyed / plain : 0;
  state.counters["failed_calls"] = failures;
  if (failures != 0) state.SkipWithError("the delta was not applied whole");
}

BENCHMARK(BM_DeltaWithAndWithoutKey)
    ->Arg(10000)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaWithAndWithoutKey)
    ->Arg(20)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 1, 10 and 100 agents, one bounded run each.
void LoadRuns(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BM_GatewayLoad)->Apply(LoadRuns);

BENCHMARK(BM_AgentTransportLoad)->Apply(LoadRuns);

BENCHMARK(BM_GatewayLoadSharedNonces)->Apply(LoadRuns);

}  // namespace
}  // namespace tarko::datacenter::bench

BENCHMARK_MAIN();
