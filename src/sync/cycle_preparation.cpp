// The cycle's preparation: who and where the agent is and which transport it uses, a report on
// the local server, and the datacenter's configuration; and the announcement copied to units
// that are not hospitals.
#include <stdexcept>
#include <string>

#include "common/ascii_text.h"
#include "common/diagnostic_log.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/rtc_client.h"
#include "platform/computer_name.h"
#include "sync/cycle_literal.h"
#include "sync/hospital_tables.h"
#include "sync/tarko_dw_sync_thread.h"
#include "workerbase/base_remote_client.h"

namespace tarko::sync {
namespace {

using packet::ClientDataSet;

std::string TextOf(const Value& v) {
  return packet::ValueToText(v);
}

// Strips spaces only, not tabs or line ends. Text made of nothing but spaces becomes empty, which
// PrepareDatacenterSession relies on to recognize a blank address or port.
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// "https://host" chooses TLS; the scheme stays in the address, which the HTTP client reads.
remote::HttpSettings DatacenterHttpSettings(const std::string& address, const std::string& port,
                                            const wire::Credentials& credentials,
                                            const std::string& caFile) {
  remote::HttpSettings s;
  s.host = address;
  s.port = port;
  s.https = AsciiLowerCase(address).starts_with("https://");
  s.caFile = caFile;
  s.connectTimeoutMs = 15000;
  s.transferTimeoutMs = 0;
  s.idleTimeoutMs = 600000;
  s.credentials = credentials;
  return s;
}

// Only an absent packet raises; an empty result becomes an empty dataset.
ClientDataSet LoadDataSet(const std::optional<DataPacket>& packet, const std::string& sql) {
  if (!packet) throw std::runtime_error("No data packet returned [" + sql + "]");
  return ClientDataSet(*packet);
}

}  // namespace

void TTarkoDWSyncThread::RequireHospitalTables() {
  const std::optional<DataPacket> rows = OpenLocalData(PresentHospitalTablesSql());
  std::vector<std::string> present;
  // An absent packet skips the loop, so it is judged as if no table were present.
  for (size_t r = 0; rows && r < rows->rowCount(); ++r)
    present.push_back(TextOf(rows->value(r, 0)));
  const std::vector<std::string> missing = MissingHospitalTables(present);
  if (!missing.empty())
    throw std::runtime_error(
        MissingHospitalTablesError(MyConnection().settings().database, missing));
}

// Reads the agent's identity and transport settings from the local database and configures the
// clients with them. The order matters: the hospital code is needed for the name lookup and for
// the credentials, and the address and port must be known before the HTTP settings are built.
// Date-slice threads take the same path with fewer status lines. False means that the RTC protocol
// is chosen but its address or port is blank.
bool TTarkoDWSyncThread::PrepareDatacenterSession() {
  diag::MethodScope scope("PrepareDatacenterSession");
  FComputerName = platform::GetLocalComputerName();
  if (!IsDateSliceThread()) ShowStatus("I", "Computer Name : " + FComputerName);
  FHospitalCode = TextOf(GetLocalValue("select hospitalcode from opdconfig"));
  // Date-slice threads skip the lookup as well as the line, since the name is used for nothing but
  // the display.
  if (!IsDateSliceThread()) {
    const std::string name =
        TextOf(GetLocalValue("select concat(hosptype,\" \",name) as name from hospcode where "
                             "hospcode=" +
                             CycleLiteral(FHospitalCode)));
    ShowStatus("I", "Hospital code : " + FHospitalCode + ":" + name);
  }
  FRTCDatacenterAddr = Trimmed(
      TextOf(GetLocalValue("select sys_value from sys_var where sys_name=\"PCU_DW_EMR_URL\"")));
  FRTCDatacenterPort =
      TextOf(GetLocalValue("select sys_value from sys_var where sys_name=\"PCU_DW_EMR_PORT\""));
  // Only the exact text "Y" selects the XE library; a lower-case "y" or any other value means RTC.
  FUseDatacenterXELibrary = TextOf(GetLocalValue("select sys_value from sys_var where "
                                                 "sys_name=\"PCU_DW_EMR_TARKO_XE\"")) == "Y";
  if (FUseDatacenterXELibrary) {
    ShowStatus("I", "Use Datacenter XE Protocol");
  } else if (!IsDateSliceThread()) {
    ShowStatus("I",
               "Use Datacenter RTC Protocol : " + FRTCDatacenterAddr + ":" + FRTCDatacenterPort);
  }

  const wire::Credentials credentials{FHospitalCode, FUnitSecret, FDatacenterSecureKey};
  const remote::HttpSettings http =
      DatacenterHttpSettings(FRTCDatacenterAddr, FRTCDatacenterPort, credentials, FCaFile);
  RtcClient().Configure(http);
  RtcClient().Http().SetTrafficHandlers(FRtcHttpClientDataInEvent, FRtcHttpClientDataOutEvent);
  // That client is shared by the process, so it is configured only by a thread with this flag set.
  // The heartbeat thread falls back to the same client when it was given none.
  if (FConfigureBaseClient) workerbase::BaseRemoteClient::Shared().ConfigureDatacenter(http);

  // The XE choice does not depend on the RTC address and port, so blank ones do not fail it.
  if (FUseDatacenterXELibrary) return true;
  return !Trimmed(FRTCDatacenterAddr).empty() && !Trimmed(FRTCDatacenterPort).empty();
}

// Reports the local server's state and keeps its table names in FWardexTableList. One "show
// tables" result serves both the count and the list, so the two agree; an absent packet gives a
// count of 0 and an empty list.
bool TTarkoDWSyncThread::InspectLocalServer() {
  diag::MethodScope scope("InspectLocalServer");
  const std::optional<DataPacket> tables = OpenLocalData("show tables");
  const size_t tableCount = tables ? tables->rowCount() : 0;
  const std::string count = FormatNumberText(std::to_string(tableCount));
  const std::string version = TextOf(GetLocalValue("select version() as cc"));
  ShowStatus("I", "Wardex MySQL Version : " + version + " Tables Count : " + count);
  ShowStatus("I", "MySQL Variable key_buffer_size : " +
                      FormatNumberText(GetCachedLocalServerVariable("key_buffer_size")));
  ShowStatus("I", "MySQL Variable open_files_limit : " +
                      FormatNumberText(GetCachedLocalServerVariable("open_files_limit")));
  ShowStatus("I", "MySQL Variable have_innodb : " + GetCachedLocalServerVariable("have_innodb"));
  // The next call works on the connection object directly instead of going through a query helper,
  // so the connection is ensured first.
  EnsureLocalConnection();
  ShowStatus("I", "MySQL Active session : " + FormatNumberText(std::to_string(
                                                  CountLocalRunningStatements(MyConnection()))));
  // Emptied first so that a repeated inspection replaces the names instead of adding them again.
  FWardexTableList.clear();
  for (size_t r = 0; tables && r < tables->rowCount(); ++r)
    FWardexTableList.push_back(TextOf(tables->value(r, 0)));
  return true;
}

// The first call loads all server variables and later calls search that copy, so a change on the
// server is not seen while the dataset stays active. An unknown name gives an empty string.
std::string TTarkoDWSyncThread::GetCachedLocalServerVariable(const std::string& name) {
  if (!FMySQLVariableCDS.active())
    FMySQLVariableCDS = LoadDataSet(OpenLocalData("show variables"), "show variables");
  // A successful locate also moves to the matching row, from which the value is then read.
  if (!FMySQLVariableCDS.locate("Variable_name", name)) return {};
  return FMySQLVariableCDS.fieldByName("Value").asString();
}

bool TTarkoDWSyncThread::LoadDatacenterConfiguration() {
  diag::MethodScope scope("LoadDatacenterConfiguration");
  ShowStatus("I",
             "Datacenter MySQL version : " + TextOf(GetDWRemoteValue("select version() as cc")));
  // This order is also the processing position shown to the operator: UpdateOnlineETLProgress
  // reports recNo() within this dataset. Tables with equal order_number follow by name.
  const std::string listSql =
      "select * from datacenter.dw_table_sync_list order by order_number,dw_table_sync_name";
  FDWTableSyncListCDS = LoadDataSet(OpenDatacenterRemoteData(listSql), listSql);
  ShowStatus("I", "Datacenter configuration table sync count : " +
                      std::to_string(FDWTableSyncListCDS.recordCount()));
  const std::string mapSql = "select * from wdxguid_map";
  // Looked up by table and field together (the working copy indexes one column only).
  FTableFieldGUIDMapCDS = LoadDataSet(OpenDatacenterRemoteData(mapSql), mapSql);
  return true;
}

// Copies the text for units that are not hospitals, as a side task that must not stop the cycle:
// failures inside the try block are only logged. The type lookup stands before the block, so its
// exception reaches the caller.
void TTarkoDWSyncThread::CopyDatacenterAnnouncement() {
  diag::MethodScope scope("CopyDatacenterAnnouncement");
  const std::string hosptype = TextOf(GetLocalValue(
      "select hosptype from hospcode where hospcode = " + CycleLiteral(FHospitalCode)));
  if (IsHospitalType(hosptype)) return;
  try {
    const std::string localSql = "select * from opdconfig";
    ClientDataSet opdconfig = LoadDataSet(OpenLocalData(localSql), localSql);
    const std::string remoteSql = "select dw_announce from dw_announce";
    ClientDataSet announce = LoadDataSet(OpenDatacenterRemoteData(remoteSql), remoteSql);
    // Both datasets are placed on their first row before the edit, because the value goes from one
    // current row to the other.
    opdconfig.first();
    announce.first();
    opdconfig.edit();
    opdconfig.fieldByName("announce").setValue(announce.fieldByName("dw_announce").value());
    opdconfig.post();
    // The operator sees the line only when there was a change to send and the update returned 0;
    // any other return value passes without a line.
    if (opdconfig.changeCount() > 0 && ApplyLocalUpdates(opdconfig.delta(), localSql) == 0)
      ShowStatus("I", "Copied the datacenter's announcement to opdconfig.announce");
  } catch (const std::exception& e) {
    diag::LogError(std::string("CopyDatacenterAnnouncement: ") + e.what());
  }
}

// Hospital types begin with "รพ" or "โรง" (TIS-620 bytes).
bool IsHospitalType(const std::string& hosptype) {
  // Written as byte escapes, so the comparison does not depend on the source file's encoding; in
  // UTF-8 each of these letters would take three bytes. An empty type matches neither prefix and
  // counts as not a hospital, so such a unit gets the announcement.
  return hosptype.starts_with("\xc3\xbe") || hosptype.starts_with("\xe2\xc3\xa7");
}

}  // namespace tarko::sync
