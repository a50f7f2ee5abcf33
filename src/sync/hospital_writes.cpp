#include "sync/hospital_writes.h"

#include "dataaccess/mysql/load_gate.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

std::string OnUpdateColumnsSql(const std::string& database, const std::string& table) {
  return "select column_name from information_schema.columns where table_schema = " +
         dataaccess::EngineStringLiteral(database) +
         " and table_name = " + dataaccess::EngineStringLiteral(table) +
         " and extra like '%on update%' order by ordinal_position";
}

std::string KeepAssignments(const std::vector<std::string>& columns) {
  std::string out;
  for (const std::string& c : columns) {
    const std::string q = dataaccess::QuoteIdentifier(c);
    out += ", " + q + " = " + q;
  }
  return out;
}

std::string HospitalWriteLine(const std::string& verb, uint64_t rows, const std::string& what,
                              const std::string& table) {
  return verb + " " + std::to_string(rows) + " " + what + " of " + table;
}

std::vector<std::string> TTarkoDWSyncThread::LocalOnUpdateColumns(const std::string& TableName) {
  std::vector<std::string> columns;
  if (std::optional<DataPacket> rows = OpenLocalData(OnUpdateColumnsSql(FMdatabase, TableName)))
    for (size_t r = 0; r < rows->rowCount(); ++r)
      columns.push_back(packet::ValueToText(rows->value(r, 0)));
  return columns;
}

std::string TTarkoDWSyncThread::KeepOnUpdateColumns(const std::string& TableName) {
  return KeepAssignments(LocalOnUpdateColumns(TableName));
}

uint64_t TTarkoDWSyncThread::WriteHospitalRows(const std::string& sql, bool gated) {
  EnsureLocalConnection();
  if (gated && dataaccess::LoadGateOn())
    dataaccess::WaitForLowServerLoad({[this](const std::string& text) { LogTableStatus(text); },
                                      [this](int ms) { return SleepUnlessTerminated(ms); }});
  ++FWrites;
  fLastWardexGetDataSetSQL = sql;
  return MyConnection_->Execute(dataaccess::ReplaceDoubleQuotes(sql));
}

void TTarkoDWSyncThread::ShowHospitalWrite(const std::string& verb, uint64_t rows,
                                           const std::string& what, const std::string& TableName) {
  if (rows > 0) ShowStatus("I", HospitalWriteLine(verb, rows, what, TableName));
}

}  // namespace tarko::sync
