/*
 * Keeps a unit's row in the datacenter's online table current from a background thread. Execute
 * waits until the client has a datacenter, then alternates Heartbeat with a sleep until it is told
 * to stop; an exception from one beat is logged and the next beat starts afresh. Heartbeat selects
 * the row into a client dataset, edits or appends it, and sends the delta back with the same
 * select text.
 */
#include "status/agent_update_status_thread.h"

#include <mutex>
#include <stdexcept>

#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/client_dataset.h"

namespace tarko::status {
namespace {

std::string CommaText(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) {
    if (!text.empty()) text += ",";
    text += n;
  }
  return text;
}

}  // namespace

// Copies count and names under one lock, so both describe the same moment and the heartbeat's
// remote calls run without holding it.
RunningTables ReadRunningTables() {
  RecursiveMutexLock lock(GlobalSyncLock);
  return {GlobalCurrentTableSyncCount, GlobalCurrentTableList};
}

TAgentUpdateStatusThread::TAgentUpdateStatusThread(workerbase::BaseRemoteClient* client)
    : FClient(client) {
  SetName("TAgentUpdateStatusThread");
}

TAgentUpdateStatusThread::~TAgentUpdateStatusThread() {
  // Must happen here: the members Execute reads are destroyed before the base destructor runs.
  Stop();
}

workerbase::BaseRemoteClient& TAgentUpdateStatusThread::Client() {
  return FClient != nullptr ? *FClient : workerbase::BaseRemoteClient::Shared();
}

void TAgentUpdateStatusThread::Execute() {
  if (FHospitalCode.empty()) return;
  // Until the engine has pointed the shared client at the gateway, a call would only fail slowly
  // while holding the client.
  while (!Client().HasDatacenter() && SleepUnlessTerminated(FConfiguredPollMs)) {
  }
  while (!Terminated()) {
    try {
      Heartbeat();
    } catch (const std::exception& e) {
      diag::LogError(std::string("Heartbeat missed : ") + e.what());
    }
    if (!SleepUnlessTerminated(FPeriodMs)) break;
  }
}

void TAgentUpdateStatusThread::Heartbeat() {
  Client().RequestMyIPAddress(FEtlIpAddress);
  const std::string sql =
      "select * from tarko_office.tarko_datacenter_online_etl  where  hospcode = " +
      dataaccess::EngineStringLiteral(FHospitalCode, '"') + " ";
  const std::optional<packet::DataPacket> rows = Client().CallGetCDS(sql);
  // No packet is an error, whereas a packet with zero rows means the unit has no row yet and gets
  // one below.
  if (!rows) throw std::runtime_error("No data packet returned [" + sql + "]");
  packet::ClientDataSet ds(*rows);
  if (ds.recordCount() == 0) {
    ds.append();
    ds.fieldByName("tarko_datacenter_online_etl_id")
        .setValue(Client().GetCDSValue(
            "select tarko_office.get_serialnumber(\"tarko_datacenter_online_etl_id\") as cc"));
  } else {
    ds.first();
    ds.edit();
  }
  ds.fieldByName("hospcode").setValue(FHospitalCode);
  ds.fieldByName("gateway_ip_address").setValue(FGatewayIpAddress);
  ds.fieldByName("gateway_port").setValue(int64_t{FGatewayPort});
  ds.fieldByName("etl_ip_address").setValue(FEtlIpAddress);
  ds.fieldByName("etl_version").setValue(fETLVersion);
  // The server's clock, so units with wrong local clocks stay comparable.
  ds.fieldByName("last_alive_datetime").setValue(Client().GetCDSValue("select now() as cc"));
  const RunningTables tables = FReadTables();
  // Count and list are set separately, so a failure on either is dropped and the rest of the row
  // is still sent.
  try {
    ds.fieldByName("running_thread_count").setValue(int64_t{tables.count});
  } catch (const std::exception&) {
  }
  try {
    ds.fieldByName("current_table_list").setValue(CommaText(tables.names));
  } catch (const std::exception&) {
  }
  ds.post();
  if (ds.changeCount() > 0) Client().CallUpdateCDS(ds.delta(), sql);
}

}  // namespace tarko::status
