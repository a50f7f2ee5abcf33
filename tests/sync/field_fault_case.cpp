/*
 * Holds the table builder, database sessions and file reader that the groups of field fault cases
 * share.
 */
#include "sync/field_fault_case.h"

#include <fstream>
#include <sstream>

namespace tarko::sync::testing {

RigTable KeyedTable(const std::string& name, const std::string& columns, int mode) {
  RigTable t;
  t.name = name;
  // The columns text is spliced in between two commas, so it must be one or more complete
  // definitions without a comma at either end.
  t.createStatement = "CREATE TABLE " + name + " (id INT NOT NULL PRIMARY KEY, " + columns +
                      ", wdx_guid VARCHAR(38) NULL)";
  t.mode = mode;
  return t;
}

DumpSession Hospital(AgentCycleRig& rig) {
  return DumpSession(rig.localServer(), rig.localDatabase());
}

DumpSession Warehouse(AgentCycleRig& rig) {
  return DumpSession(rig.datacenterServer(), rig.warehouseDatabase());
}

std::string WarehouseCount(AgentCycleRig& rig, const std::string& table) {
  return Warehouse(rig).Value("SELECT COUNT(*) FROM " + table);
}

std::string FileText(const std::string& path) {
  // A file that cannot be opened yields an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tarko::sync::testing
