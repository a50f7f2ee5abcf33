#include "dataaccess/mysql/delta_applier.h"

#include "dataaccess/mysql/bound_statement.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::dataaccess {
namespace {

using packet::CellState;
using packet::DataPacket;
using packet::DeltaChange;

bool Abandons(const MySqlError& e) {
  return e.connectionLost() || e.errorClass() == MySqlErrorClass::Deadlock;
}

}  // namespace

// The statements of one change; each builds its SQL text and its parameters together.
class DeltaApplier::Pass {
 public:
  Pass(DeltaApplier& owner, const DataPacket& delta, const DeltaApplyOptions& options)
      : owner_(owner), delta_(delta), options_(options), keys_(owner.KeyFields(delta)) {}

  bool Apply(const DeltaChange& c) {
    switch (c.kind) {
      case DeltaChange::Kind::Insert:
        return Insert(c.originalRow);
      case DeltaChange::Kind::Modify:
        return Update(c.originalRow, c.changedRow);
      case DeltaChange::Kind::Delete:
        return Delete(c.originalRow);
    }
    return false;
  }

 private:
  std::string Column(size_t f) const { return QuoteIdentifier(delta_.fields[f].name); }
  BoundParam Param(size_t row, size_t f) const {
    return BoundParam{&delta_.fields[f], delta_.value(row, f)};
  }

  // WHERE clause locating `row` (original values); false when there is nothing to locate by.
  bool Where(size_t row, bool byKey, std::string& sql, std::vector<BoundParam>& params) const {
    std::vector<size_t> fields;
    if (byKey) {
      fields = keys_;
    } else {
      for (size_t f = 0; f < delta_.fieldCount(); ++f)
        if (delta_.cellState(row, f) != CellState::Unchanged) fields.push_back(f);
    }
    if (fields.empty()) return false;
    sql += " WHERE ";
    for (size_t i = 0; i < fields.size(); ++i) {
      sql += (i ? " AND " : "") + Column(fields[i]) + " <=> ?";
      params.push_back(Param(row, fields[i]));
    }
    return true;
  }

  bool Run(const std::string& sql, const std::vector<BoundParam>& params) {
    return owner_.Statement(sql).Execute(params) > 0;
  }

  bool ByKey() const { return options_.location == DeltaApplyOptions::RowLocation::KeyFields; }

  bool Insert(size_t row) {
    std::string cols, marks;
    std::vector<BoundParam> params;
    for (size_t f = 0; f < delta_.fieldCount(); ++f) {
      if (delta_.cellState(row, f) == CellState::Unchanged) continue;
      cols += (params.empty() ? "" : ",") + Column(f);
      marks += params.empty() ? "?" : ",?";
      params.push_back(Param(row, f));
    }
    std::string sql =
        "INSERT INTO " + owner_.table_.Quoted() + " (" + cols + ") VALUES (" + marks + ")";
    try {
      return Run(sql, params);
    } catch (const MySqlError& e) {
      if (!options_.insertExistingAsUpdate || e.errorClass() != MySqlErrorClass::DuplicateKey)
        throw;
    }
    return Update(row, row, true);
  }

  bool Update(size_t original, size_t changed, bool byKey = false) {
    std::string sql = "UPDATE " + owner_.table_.Quoted() + " SET ";
    std::vector<BoundParam> params;
    for (size_t f = 0; f < delta_.fieldCount(); ++f) {
      if (delta_.cellState(changed, f) == CellState::Unchanged) continue;
      sql += (params.empty() ? "" : ",") + Column(f) + " = ?";
      params.push_back(Param(changed, f));
    }
    if (params.empty()) return true;  // nothing changed
    if (!Where(original, byKey || ByKey(), sql, params)) return NoLocation();
    return Run(sql + " LIMIT 1", params);
  }

  bool Delete(size_t row) {
    std::string sql = "DELETE FROM " + owner_.table_.Quoted();
    std::vector<BoundParam> params;
    if (!Where(row, ByKey(), sql, params)) return NoLocation();
    return Run(sql + " LIMIT 1", params);
  }

  bool NoLocation() {
    owner_.lastRowError_ = "No key fields to locate the row in " + owner_.table_.Quoted();
    return false;
  }

  DeltaApplier& owner_;
  const DataPacket& delta_;
  const DeltaApplyOptions& options_;
  std::vector<size_t> keys_;
};

DeltaApplier::DeltaApplier(MySqlConnection& connection, std::string_view providerSql)
    : connection_(connection), table_(ProviderTableName(providerSql)) {}

DeltaApplier::~DeltaApplier() = default;

BoundStatement& DeltaApplier::Statement(const std::string& sql) {
  auto& slot = statements_[sql];
  if (!slot) slot = std::make_unique<BoundStatement>(connection_, sql);
  return *slot;
}

// The table's own primary key decides: a delta read through a column subset may flag only part
// of it, and part of a key can match several rows. A table without one keeps the delta's key.
std::vector<size_t> DeltaApplier::KeyFields(const DataPacket& delta) {
  if (!HasPrimaryKey()) return packet::PrimaryKeyFields(delta);
  std::vector<size_t> keys;
  for (const std::string& name : serverKey_) {
    int f = delta.fieldIndex(name);
    if (f < 0) return {};  // the delta lacks a key column: rows cannot be located by key
    keys.push_back(static_cast<size_t>(f));
  }
  return keys;
}

bool DeltaApplier::HasPrimaryKey() {
  if (!serverKeyRead_) {
    DataPacket rows =
        connection_.Query("SHOW KEYS FROM " + table_.Quoted() + " WHERE Key_name = 'PRIMARY'");
    int column = rows.fieldIndex("Column_name");
    for (size_t r = 0; column >= 0 && r < rows.rowCount(); ++r)
      serverKey_.push_back(std::get<std::string>(rows.value(r, static_cast<size_t>(column))));
    serverKeyRead_ = true;
  }
  return !serverKey_.empty();
}

bool DeltaApplier::LocatesByKey(const DataPacket& delta) {
  return !KeyFields(delta).empty();
}

int DeltaApplier::Apply(const DataPacket& delta, const DeltaApplyOptions& options) {
  std::vector<bool> applied;
  return Apply(delta, options, applied);
}

int DeltaApplier::Apply(const DataPacket& delta, const DeltaApplyOptions& options,
                        std::vector<bool>& applied) {
  std::vector<DeltaChange> changes = packet::ReadDeltaChanges(delta);
  applied.resize(changes.size(), false);
  std::vector<size_t> appliedNow;
  lastRowError_.clear();
  if (options.oneTransaction) connection_.Execute("START TRANSACTION");
  try {
    Pass pass(*this, delta, options);
    int failures = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
      if (applied[i]) continue;
      bool ok = false;
      try {
        ok = pass.Apply(changes[i]);
        if (!ok && lastRowError_.empty()) lastRowError_ = "Row not found in " + table_.Quoted();
      } catch (const MySqlError& e) {
        if (Abandons(e)) throw;
        lastRowError_ = e.what();
      }
      if (ok) {
        applied[i] = true;
        appliedNow.push_back(i);
      } else {
        ++failures;
      }
    }
    if (options.oneTransaction) connection_.Execute("COMMIT");
    return failures;
  } catch (...) {
    if (options.oneTransaction && connection_.IsOpen()) {
      try {
        connection_.Execute("ROLLBACK");
      } catch (const MySqlError&) {
        // the connection is gone; the server rolls back on its own
      }
    }
    // Without a transaction the rows already written stay written, so their flags stay set.
    if (options.oneTransaction)
      for (size_t i : appliedNow) applied[i] = false;
    throw;
  }
}

}  // namespace tarko::dataaccess
