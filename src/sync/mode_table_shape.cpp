/*
 * Works out which column keys a table and which columns its signatures cover, from the local
 * catalogue and the table's shape on both servers. ReadModeSignatureColumns runs the queries and
 * hands the answers to ModeSignatureColumns, which contacts no server itself. The key name is a
 * parameter of both, so it has to be known before the list can be built.
 */
#include "sync/mode_table_shape.h"

#include <stdexcept>

#include "common/ascii_text.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

std::string Text(const packet::Value& v) {
  return packet::ValueToText(v);
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

ModeKey ReadModeKey(TTarkoDWSyncThread& on, const std::string& table, const std::string& guid,
                    const std::string& compositeType) {
  const std::string where = " from information_schema.columns  where table_schema=" +
                            dataaccess::EngineStringLiteral(on.FMdatabase) +
                            "  and table_name = " + dataaccess::EngineStringLiteral(table) +
                            " and column_key = \"PRI\" ";
  ModeKey key{Text(on.GetLocalValue("select column_name" + where)),
              Text(on.GetLocalValue("select data_type" + where))};
  // A count that cannot be read falls back to 0 and is treated like a single-column key. With two
  // key columns the name read above is just one of them, so the GUID column replaces it.
  if (ValueToInt64Or(on.GetLocalValue("select count(column_name) as cc" + where), 0) > 1) {
    key.column = guid;
    if (!compositeType.empty()) key.type = compositeType;
  }
  return key;
}

std::string ModeSignatureColumns(const packet::DataPacket& describe,
                                 const std::vector<std::string>& warehouseColumns,
                                 const std::string& key, const std::string& guid) {
  std::string list = key;
  const int field = describe.fieldIndex("Field");
  const int type = describe.fieldIndex("Type");
  if (field < 0 || type < 0) return list;
  for (size_t r = 0; r < describe.rowCount(); ++r) {
    const std::string name = Text(describe.value(r, static_cast<size_t>(field)));
    const std::string kind = AsciiLowerCase(Text(describe.value(r, static_cast<size_t>(type))));
    // With key id and GUID column hos_guid, the columns id, name, hos_guid and doctor_guid give
    // "id,name,hos_guid" if the warehouse has them; id is skipped here because the list already
    // starts with it.
    if (name.empty() || name == key || (name != guid && Contains(name, "guid"))) continue;
    if (Contains(kind, "text") || Contains(kind, "blob")) continue;
    bool inWarehouse = false;
    for (const std::string& w : warehouseColumns)
      inWarehouse = inWarehouse || EqualsNoCase(w, name);
    if (inWarehouse) list += "," + name;
  }
  return list;
}

std::string ReadModeSignatureColumns(TTarkoDWSyncThread& on, const std::string& table,
                                     const std::string& key, const std::string& guid) {
  const std::optional<packet::DataPacket> describe =
      on.OpenLocalData("describe " + QuoteName(table));
  const std::optional<packet::DataPacket> shape =
      on.OpenDWRemoteData("select * from " + QuoteName(table) + " limit 0");
  // Going on without either answer would leave the key alone in the list, and changes in other
  // columns would go unnoticed.
  if (!describe || !shape) throw std::runtime_error("No data packet returned");
  std::vector<std::string> columns;
  for (const packet::FieldDesc& f : shape->fields) columns.push_back(f.name);
  return ModeSignatureColumns(*describe, columns, key, guid);
}

}  // namespace tarko::sync
