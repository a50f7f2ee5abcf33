// DeltaApplier: applies the changes of a delta packet to the table that a provider statement
// names ("select * from T ..."), with prepared statements and bound values. Shared by the agent
// (its local updates) and the datacenter gateway.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/data_packet.h"

namespace tarko::dataaccess {

class BoundStatement;
class MySqlConnection;

struct DeltaApplyOptions {
  enum class RowLocation {
    KeyFields,          // the table's primary key, else the delta's PRIMARY_KEY
    AllOriginalValues,  // every original value, NULL-safe
  };
  RowLocation location = RowLocation::KeyFields;
  bool oneTransaction = true;
  // An inserted row whose key already exists is applied as an update of that row.
  bool insertExistingAsUpdate = false;
  // Set to themselves in every UPDATE unless the row changes them: columns the server would
  // change on its own (ON UPDATE CURRENT_TIMESTAMP) keep their values.
  std::vector<std::string> keepColumns;
};

class DeltaApplier {
 public:
  // Throws SqlTextError when the statement does not name one plain table.
  DeltaApplier(MySqlConnection& connection, std::string_view providerSql);
  ~DeltaApplier();

  // Applies the changes (in ReadDeltaChanges order) whose `applied` flag is false and sets the
  // flag of each one that succeeds; `applied` is resized to the change count. Returns the number
  // of changes that failed. Row failures are counted, not raised; an error that ends the
  // transaction or the connection is raised after rolling back, with the flags of this call reset.
  int Apply(const packet::DataPacket& delta, const DeltaApplyOptions& options,
            std::vector<bool>& applied);
  int Apply(const packet::DataPacket& delta, const DeltaApplyOptions& options);

  // True when the table has a primary key (read from the server once).
  bool HasPrimaryKey();
  // True when the delta holds every column of the table's primary key (or, for a table without
  // one, carries a key of its own), so KeyFields location can find its rows.
  bool LocatesByKey(const packet::DataPacket& delta);

  const TableName& table() const { return table_; }
  // Message of the last row that failed (empty when none failed).
  const std::string& lastRowError() const { return lastRowError_; }

 private:
  class Pass;
  enum class Outcome { Applied, Failed, KeyTaken };
  Outcome Try(Pass& pass, const packet::DeltaChange& change, std::string& error);
  int ApplyWaiting(Pass& pass, const std::vector<packet::DeltaChange>& changes,
                   std::vector<size_t>& waiting, const std::function<void(size_t)>& done);
  bool HoldsEveryColumn(const packet::DataPacket& delta);
  bool InTransaction();
  std::vector<size_t> KeyFields(const packet::DataPacket& delta);
  BoundStatement& Statement(const std::string& sql);

  MySqlConnection& connection_;
  TableName table_;
  bool serverKeyRead_ = false;
  std::vector<std::string> serverKey_;
  std::map<std::string, std::unique_ptr<BoundStatement>> statements_;
  std::string lastRowError_;
};

}  // namespace tarko::dataaccess
