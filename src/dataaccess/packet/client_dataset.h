// ClientDataSet: the in-memory working copy of a data packet. Rows are walked with a cursor,
// changed through Edit/Append/Post/Cancel/Delete, and the pending changes come out as a delta
// packet (the form ReadDeltaChanges reads).
//
// Change model: each row carries at most one pending change (inserted or modified) and deleted
// rows are kept with their original values; ChangeCount() is the number of such records. A post
// that leaves every value as it was adds no pending change, and editing a modified row back to its
// original values takes its change away. A loaded packet counts as merged (no pending changes).
// Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

// Misuse of a working copy (wrong state, no current row, a required value missing). The text of
// the "not in edit state" error is "SNotEditing".
class DataSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ClientDataSet;

// A handle on one field of a working copy, reading and writing the current row.
class DataSetField {
 public:
  DataSetField(ClientDataSet& dataset, size_t index) : dataset_(&dataset), index_(index) {}
  const std::string& name() const;
  const FieldDesc& desc() const;
  size_t index() const { return index_; }
  Value value() const;
  bool isNull() const;
  std::string asString() const;   // ValueToText of the value
  void setValue(const Value& v);  // converted to the field's kind; throws when it cannot be
  void clear();                   // NULL

 private:
  ClientDataSet* dataset_;
  size_t index_;
};

class ClientDataSet {
 public:
  enum class State { Inactive, Browse, Edit, Insert };

  ClientDataSet() = default;
  explicit ClientDataSet(const DataPacket& packet) { loadFromPacket(packet); }

  // Replaces fields and rows with the current rows of `packet` (change log applied: replaced,
  // deleted and original-before-modified records are not current rows).
  void loadFromPacket(const DataPacket& packet);
  void close();
  State state() const { return state_; }
  bool active() const { return state_ != State::Inactive; }

  std::string commandText;

  // Fields.
  size_t fieldCount() const { return fields_.size(); }
  const std::vector<FieldDesc>& fields() const { return fields_; }
  int fieldIndex(std::string_view name) const;      // case-insensitive, -1 when absent
  DataSetField fieldByName(std::string_view name);  // throws DataSetError when absent
  DataSetField field(size_t index);

  // Cursor. Moving away from an edited or inserted row posts it first.
  size_t recordCount() const { return rows_.size(); }
  size_t recNo() const;  // 1-based; 0 when there are no rows
  void setRecNo(size_t recNo);
  void first();
  void last();
  void next();
  void prior();
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }

  // One-column index and exact lookup by the text of the value (ValueToText); the first row in
  // order wins among equal keys.
  void setIndexFieldName(std::string_view name);
  const std::string& indexFieldName() const { return indexField_; }
  bool locate(std::string_view keyText);
  bool locate(std::string_view fieldName, std::string_view valueText);

  // Editing of the current row.
  void edit();
  void append();
  void post();
  void cancel();
  void remove();  // deletes the current row
  void deleteRecord() { remove(); }

  // Value of a field in the current row (the edit buffer while editing).
  const Value& currentValue(size_t field) const;
  void setCurrentValue(size_t field, const Value& v);

  size_t changeCount() const;
  DataPacket delta() const;
  void mergeChangeLog();
  // The current rows; the packet as loaded when nothing changed since.
  DataPacket data() const;

 private:
  enum class Change { None, Inserted, Modified };
  struct Row {
    std::vector<Value> values;
    std::vector<Value> original;  // empty for inserted rows
    Change change = Change::None;
    uint64_t seq = 0;  // order of the first pending change
  };
  struct Deleted {
    std::vector<Value> original;
    uint64_t seq = 0;
  };

  void requireActive() const;
  void requireRow() const;
  void checkBrowse();
  void validateRequired(const std::vector<Value>& values) const;
  void writeRow(DataPacket& p, uint8_t status, const std::vector<Value>& values) const;
  void writeModified(DataPacket& p, const Row& row) const;
  void touch() { ++version_; }
  void rebuildIndex();
  DataPacket emptyPacket(bool forDelta) const;

  State state_ = State::Inactive;
  std::vector<FieldDesc> fields_;
  std::vector<Property> properties_;
  uint32_t version_packet_ = 2;
  std::vector<Row> rows_;
  std::vector<Deleted> deleted_;
  size_t cur_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  std::vector<Value> buffer_;  // edit buffer
  uint64_t nextSeq_ = 1;

  DataPacket source_;  // the packet as loaded, returned by data() while unchanged
  bool changedSinceLoad_ = false;

  std::string indexField_;
  int indexFieldNo_ = -1;
  std::unordered_map<std::string, size_t> index_;
  uint64_t version_ = 0;
  uint64_t indexVersion_ = ~uint64_t{0};
};

// Copies the current row of `source` into the current row of `destination`, by field name
// (case-insensitive) or by position; errors of single fields are swallowed. Throws DataSetError
// "SNotEditing" when the destination is not in edit or insert state.
void CopyRecordFields(ClientDataSet& source, ClientDataSet& destination, bool byName);

}  // namespace tarko::packet
