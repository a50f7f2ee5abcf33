#include "dataaccess/mysql/delta_applier.h"

#include "dataaccess/mysql/bound_statement.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/packet/field_builders.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::dataaccess {
namespace {

using packet::CellState;
using packet::DataPacket;
using packet::DeltaChange;

// An error that is not the row's own (a lost connection, a deadlock, a lock wait time-out, a
// node not ready) ends the whole delta, to be sent again; only the row's own errors are counted.
bool Abandons(const MySqlError& e) {
  return e.transient();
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

  std::string rowError;  // why the last change found no row to locate by, when it had none

  // Rows whose new keys the others of the set hold (keys moved round in a cycle): every one is
  // deleted, then inserted again with its new values, all or none. Only for a delta that holds
  // every column of the table, so nothing of a row is lost on the way.
  bool Reinsert(const std::vector<DeltaChange>& changes, const std::vector<size_t>& which) {
    if (!ByKey() || !owner_.HoldsEveryColumn(delta_) || !owner_.InTransaction()) return false;
    owner_.connection_.Execute("SAVEPOINT tarko_key_moves");
    try {
      bool ok = true;
      for (size_t i : which) ok = ok && Delete(changes[i].originalRow);
      for (size_t i : which) ok = ok && InsertMerged(changes[i].originalRow, changes[i].changedRow);
      if (ok) {
        owner_.connection_.Execute("RELEASE SAVEPOINT tarko_key_moves");
        return true;
      }
    } catch (const MySqlError& e) {
      if (Abandons(e)) throw;
    }
    owner_.connection_.Execute("ROLLBACK TO SAVEPOINT tarko_key_moves");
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

  // "INSERT INTO t (fields) VALUES (?, ...)", one bound value per field.
  std::string InsertSql(const std::vector<size_t>& fields) const {
    std::string cols, marks;
    for (size_t f : fields) {
      cols += (cols.empty() ? "" : ",") + Column(f);
      marks += marks.empty() ? "?" : ",?";
    }
    return "INSERT INTO " + owner_.table_.Quoted() + " (" + cols + ") VALUES (" + marks + ")";
  }

  bool Insert(size_t row) {
    std::vector<size_t> fields;
    std::vector<BoundParam> params;
    for (size_t f = 0; f < delta_.fieldCount(); ++f) {
      if (delta_.cellState(row, f) == CellState::Unchanged) continue;
      fields.push_back(f);
      params.push_back(Param(row, f));
    }
    try {
      return Run(InsertSql(fields), params);
    } catch (const MySqlError& e) {
      if (!options_.insertExistingAsUpdate || e.errorClass() != MySqlErrorClass::DuplicateKey)
        throw;
    }
    return Update(row, row, true);
  }

  // The original row with the changed row's new cells over it.
  bool InsertMerged(size_t original, size_t changed) {
    std::vector<size_t> fields;
    std::vector<BoundParam> params;
    for (size_t f = 0; f < delta_.fieldCount(); ++f) {
      const bool changedCell = delta_.cellState(changed, f) != CellState::Unchanged;
      fields.push_back(f);
      params.push_back(Param(changedCell ? changed : original, f));
    }
    return Run(InsertSql(fields), params);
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
    for (const std::string& keep : options_.keepColumns) {
      const int f = delta_.fieldIndex(keep);
      if (f >= 0 && delta_.cellState(changed, static_cast<size_t>(f)) != CellState::Unchanged)
        continue;
      const std::string q = QuoteIdentifier(keep);
      sql += "," + q + " = " + q;
    }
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
    rowError = "No key fields to locate the row in " + owner_.table_.Quoted();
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

DeltaApplier::Outcome DeltaApplier::Try(Pass& pass, const DeltaChange& change, std::string& error) {
  try {
    if (pass.Apply(change)) return Outcome::Applied;
    error = pass.rowError.empty() ? "Row not found in " + table_.Quoted() : pass.rowError;
    pass.rowError.clear();
    return Outcome::Failed;
  } catch (const MySqlError& e) {
    if (Abandons(e)) throw;
    error = e.what();
    const bool moved =
        change.kind == DeltaChange::Kind::Modify && e.errorClass() == MySqlErrorClass::DuplicateKey;
    return moved ? Outcome::KeyTaken : Outcome::Failed;
  }
}

// Rows of one delta may trade keys: one row takes the key another leaves. In delta order the
// first may come before the second has left; it is tried again once others have moved, and rows
// that only wait for each other are moved together. Returns how many still failed.
int DeltaApplier::ApplyWaiting(Pass& pass, const std::vector<DeltaChange>& changes,
                               std::vector<size_t>& waiting,
                               const std::function<void(size_t)>& done) {
  std::string error;
  for (bool moved = true; moved && !waiting.empty();) {
    moved = false;
    std::erase_if(waiting, [&](size_t i) {
      if (Try(pass, changes[i], error) != Outcome::Applied) return false;
      done(i);
      moved = true;
      return true;
    });
  }
  if (waiting.empty()) return 0;
  if (pass.Reinsert(changes, waiting)) {
    for (size_t i : waiting) done(i);
    return 0;
  }
  lastRowError_ = error;
  return static_cast<int>(waiting.size());
}

bool DeltaApplier::HoldsEveryColumn(const DataPacket& delta) {
  DataPacket columns = connection_.Query("SHOW COLUMNS FROM " + table_.Quoted());
  const int name = columns.fieldIndex("Field");
  if (name < 0) return false;
  for (size_t r = 0; r < columns.rowCount(); ++r) {
    if (delta.fieldIndex(std::get<std::string>(columns.value(r, static_cast<size_t>(name)))) < 0)
      return false;
  }
  return true;
}

bool DeltaApplier::InTransaction() {
  DataPacket row = connection_.Query("SELECT @@in_transaction");
  return row.rowCount() == 1 && packet::ValueToText(row.value(0, 0)) == "1";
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
    const auto done = [&](size_t i) {
      applied[i] = true;
      appliedNow.push_back(i);
    };
    int failures = 0;
    std::vector<size_t> waiting;  // rows moved to a key another row still held
    for (size_t i = 0; i < changes.size(); ++i) {
      if (applied[i]) continue;
      std::string error;
      switch (Try(pass, changes[i], error)) {
        case Outcome::Applied:
          done(i);
          break;
        case Outcome::KeyTaken:
          waiting.push_back(i);
          break;
        case Outcome::Failed:
          lastRowError_ = error;
          ++failures;
      }
    }
    failures += ApplyWaiting(pass, changes, waiting, done);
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
