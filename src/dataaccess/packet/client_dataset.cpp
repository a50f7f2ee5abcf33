/*
 * Holds a packet's records as editable rows, remembers what each row was when loaded, and turns
 * the differences into a delta packet. loadFromPacket folds replacement chains into current rows;
 * edit or append then fills buffer_, setCurrentValue changes it and post moves it into rows_,
 * while remove puts original values into deleted_. Inserts, first modifications and deletions take
 * numbers from nextSeq_, by which delta orders its records. Cursor moves call checkBrowse first,
 * so a pending edit is posted and not lost.
 */
#include "dataaccess/packet/client_dataset.h"

#include <algorithm>

#include "common/ascii_text.h"
#include "dataaccess/packet/field_builders.h"
#include "dataaccess/packet/value_codec.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::packet {
namespace {

constexpr const char* kNotEditing = "Dataset not in edit or insert mode";

// These properties describe changes in the loaded packet, so emptyPacket does not carry them into
// a packet it builds.
bool IsLogProperty(const Property& p) {
  return p.name == "CHANGE_LOG" || p.name == "DATASET_DELTA";
}

// For each record, the record it replaces (or -1), from CHANGE_LOG when there is one, else from
// the delta layout (an original record followed by its modified record).
std::vector<long> ReplacedRecords(const DataPacket& p) {
  size_t n = p.rowCount();
  std::vector<long> replaces(n, -1);
  if (const Property* log = p.findProperty("CHANGE_LOG")) {
    std::vector<uint32_t> v = U32ArrayValues(*log);
    // The log is read in threes: a record number, the number of the record it replaces, and a
    // value not used here. Numbers start at 1, so 3 followed by 1 sets replaces[2] to 0.
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
      uint32_t rec = v[i], rep = v[i + 1];
      // Entries out of range are ignored. rep < rec makes each link point backwards, which rules
      // out cycles and lets loadFromPacket resolve the records in one pass.
      if (rec >= 1 && rec <= n && rep >= 1 && rep < rec) replaces[rec - 1] = rep - 1;
    }
    return replaces;
  }
  for (size_t r = 1; r < n; ++r)
    if ((p.rowStatus(r) & kRecModified) && (p.rowStatus(r - 1) & kRecOriginal))
      replaces[r] = static_cast<long>(r - 1);
  return replaces;
}

}  // namespace

const std::string& DataSetField::name() const {
  return desc().name;
}
const FieldDesc& DataSetField::desc() const {
  return dataset_->fields()[index_];
}
// Fetched from the dataset on each call, so one field object follows the cursor and sees a pending
// edit.
Value DataSetField::value() const {
  return dataset_->currentValue(index_);
}
bool DataSetField::isNull() const {
  return std::holds_alternative<std::monostate>(dataset_->currentValue(index_));
}
std::string DataSetField::asString() const {
  return ValueToText(value());
}
void DataSetField::setValue(const Value& v) {
  dataset_->setCurrentValue(index_, v);
}
void DataSetField::clear() {
  dataset_->setCurrentValue(index_, std::monostate{});
}

void ClientDataSet::loadFromPacket(const DataPacket& packet) {
  // Layouts are checked before any member changes, so a refusal leaves the current contents in
  // place.
  for (const auto& f : packet.fields) CheckFieldLayout(f);
  // A record that replaces another takes over its place; the last record of each chain is the
  // current row unless it is a deletion.
  std::vector<long> replaces = ReplacedRecords(packet);
  size_t n = packet.rowCount();
  std::vector<std::vector<Value>> resolved(n);
  std::vector<size_t> head(n), latest(n);
  for (size_t r = 0; r < n; ++r) {
    // If record 1 replaces 0 and record 2 replaces 1, head is 0 for all three and latest[0] ends
    // as 2: one row, in the place of record 0, with the values of record 2.
    head[r] = replaces[r] >= 0 ? head[static_cast<size_t>(replaces[r])] : r;
    latest[head[r]] = r;
    resolved[r] = packet.rowValues(r);
    // An unchanged cell carries no value of its own. It takes the replaced record's value, which
    // is already complete because that record came earlier.
    if (replaces[r] >= 0)
      for (size_t f = 0; f < packet.fieldCount(); ++f)
        if (packet.cellState(r, f) == CellState::Unchanged)
          resolved[r][f] = resolved[static_cast<size_t>(replaces[r])][f];
  }
  fields_ = packet.fields;
  properties_ = packet.properties;
  version_packet_ = packet.version;
  rows_.clear();
  deleted_.clear();
  for (size_t r = 0; r < n; ++r) {
    if (head[r] != r || (packet.rowStatus(latest[r]) & kRecDeleted)) continue;
    const auto& values = resolved[latest[r]];
    // The loaded values are also the baseline, so changes already described by the packet are not
    // reported again by delta.
    rows_.push_back(Row{values, values, Change::None, 0});
  }
  // Kept whole so that data can return it as it came while nothing has been changed.
  source_ = packet;
  changedSinceLoad_ = false;
  buffer_.clear();
  // Must come before first(), whose checkBrowse throws on an inactive dataset and would post a
  // pending edit.
  state_ = State::Browse;
  // The index field may have been named before this load, so its position is looked up in the new
  // fields; -1 when it is not there.
  indexFieldNo_ = indexField_.empty() ? -1 : fieldIndex(indexField_);
  touch();
  first();
}

void ClientDataSet::close() {
  *this = ClientDataSet();
}

// Ignores case and returns the first match, or -1.
int ClientDataSet::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (EqualsNoCase(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

DataSetField ClientDataSet::fieldByName(std::string_view name) {
  int i = fieldIndex(name);
  if (i < 0) throw DataSetError("Field '" + std::string(name) + "' not found");
  return DataSetField(*this, static_cast<size_t>(i));
}

DataSetField ClientDataSet::field(size_t index) {
  if (index >= fields_.size()) throw DataSetError("Field index out of range");
  return DataSetField(*this, index);
}

void ClientDataSet::requireActive() const {
  if (state_ == State::Inactive)
    throw DataSetError("Cannot perform this operation on a closed dataset");
}

void ClientDataSet::requireRow() const {
  requireActive();
  if (rows_.empty()) throw DataSetError("Cannot perform this operation on an empty dataset");
}

// post throws when a required field is NULL; the caller's move then does not happen and the edit
// stays open.
void ClientDataSet::checkBrowse() {
  requireActive();
  if (state_ == State::Edit || state_ == State::Insert) post();
}

size_t ClientDataSet::recNo() const {
  return rows_.empty() ? 0 : cur_ + 1;
}

void ClientDataSet::setRecNo(size_t recNo) {
  checkBrowse();
  if (recNo < 1 || recNo > rows_.size()) throw DataSetError("Record number out of range");
  cur_ = recNo - 1;
  eof_ = bof_ = false;
}

void ClientDataSet::first() {
  checkBrowse();
  cur_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
}

void ClientDataSet::last() {
  checkBrowse();
  cur_ = rows_.empty() ? 0 : rows_.size() - 1;
  eof_ = true;
  bof_ = rows_.empty();
}

void ClientDataSet::next() {
  checkBrowse();
  // Written as cur_ + 1 because rows_.size() - 1 would wrap on an empty dataset. On the last row
  // the cursor stays and only eof_ is set, so a loop until eof_ handles that row once.
  if (cur_ + 1 < rows_.size()) {
    ++cur_;
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void ClientDataSet::prior() {
  checkBrowse();
  if (cur_ > 0) {
    --cur_;
    eof_ = false;
  } else {
    bof_ = true;
  }
}

void ClientDataSet::setIndexFieldName(std::string_view name) {
  indexField_ = std::string(name);
  if (name.empty()) {
    indexFieldNo_ = -1;
    return;
  }
  if (active() && fieldIndex(name) < 0)
    throw DataSetError("Field '" + std::string(name) + "' not found");
  indexFieldNo_ = fieldIndex(name);
  // A version that no rows should have, so the next locate rebuilds the index even if only the
  // field changed.
  indexVersion_ = ~uint64_t{0};
}

void ClientDataSet::rebuildIndex() {
  index_.clear();
  auto f = static_cast<size_t>(indexFieldNo_);
  for (size_t r = 0; r < rows_.size(); ++r) {
    const Value& v = rows_[r].values[f];
    // NULL gets no entry, so no key text, not even an empty one, finds it.
    if (!std::holds_alternative<std::monostate>(v)) index_.emplace(ValueToText(v), r);
  }
  indexVersion_ = version_;
}

// The key must be spelled as ValueToText writes the value. The index is rebuilt only when the
// rows' version has moved on; a miss leaves the cursor where it was.
bool ClientDataSet::locate(std::string_view keyText) {
  checkBrowse();
  if (indexFieldNo_ < 0) throw DataSetError("No index field set");
  if (indexVersion_ != version_) rebuildIndex();
  auto it = index_.find(std::string(keyText));
  if (it == index_.end()) return false;
  cur_ = it->second;
  eof_ = bof_ = false;
  return true;
}

// Scans the rows in order and stops at the first match, without using or changing the index field.
bool ClientDataSet::locate(std::string_view fieldName, std::string_view valueText) {
  checkBrowse();
  size_t f = fieldByName(fieldName).index();
  for (size_t r = 0; r < rows_.size(); ++r) {
    const Value& v = rows_[r].values[f];
    if (!std::holds_alternative<std::monostate>(v) && ValueToText(v) == valueText) {
      cur_ = r;
      eof_ = bof_ = false;
      return true;
    }
  }
  return false;
}

void ClientDataSet::edit() {
  requireActive();
  // A repeated call must not refill buffer_, which would drop the values set so far.
  if (state_ == State::Edit || state_ == State::Insert) return;
  requireRow();
  buffer_ = rows_[cur_].values;
  state_ = State::Edit;
}

void ClientDataSet::append() {
  checkBrowse();
  // The new record lives only in buffer_ until post, and cur_ does not move, so cancel returns to
  // the same row.
  buffer_.assign(fields_.size(), std::monostate{});
  state_ = State::Insert;
}

void ClientDataSet::validateRequired(const std::vector<Value>& values) const {
  for (size_t f = 0; f < fields_.size(); ++f)
    if ((fields_[f].attributes & kAttrRequired) &&
        std::holds_alternative<std::monostate>(values[f]))
      throw DataSetError("Field '" + fields_[f].name + "' must have a value");
}

void ClientDataSet::post() {
  if (state_ != State::Edit && state_ != State::Insert) throw DataSetError(kNotEditing);
  // Checked before anything moves, so a failure leaves the state and the buffer as they were.
  validateRequired(buffer_);
  if (state_ == State::Insert) {
    // An inserted row has no original values; code that reads original has to look at change
    // first, as remove does.
    rows_.push_back(Row{std::move(buffer_), {}, Change::Inserted, nextSeq_++});
    cur_ = rows_.size() - 1;
    eof_ = bof_ = false;
    changedSinceLoad_ = true;
    touch();
  } else {
    Row& row = rows_[cur_];
    // Posting equal values is no change: it takes no sequence number, and data can still return
    // the loaded packet.
    if (buffer_ != row.values) {
      row.values = std::move(buffer_);
      // An inserted row stays Inserted however often it is edited. A modified row keeps its first
      // number, and setting its original values back clears the change: 5 to 7 and then to 5
      // leaves nothing for delta.
      if (row.change == Change::None) {
        row.change = Change::Modified;
        row.seq = nextSeq_++;
      } else if (row.change == Change::Modified && row.values == row.original) {
        row.change = Change::None;
      }
      changedSinceLoad_ = true;
      touch();
    }
  }
  buffer_.clear();
  state_ = State::Browse;
}

void ClientDataSet::cancel() {
  requireActive();
  buffer_.clear();
  state_ = State::Browse;
}

void ClientDataSet::remove() {
  requireActive();
  // A record being inserted is not in rows_ yet, so dropping the buffer is enough.
  if (state_ == State::Insert) return cancel();
  if (state_ == State::Edit) cancel();
  requireRow();
  Row& row = rows_[cur_];
  // The original values are kept, not the edited ones, because they identify the record as it was
  // loaded. A row inserted since then leaves no trace.
  if (row.change != Change::Inserted) deleted_.push_back(Deleted{row.original, nextSeq_++});
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(cur_));
  // Removing the last row moves the cursor back to the new last one; otherwise the following row
  // slides into place.
  if (cur_ >= rows_.size()) {
    cur_ = rows_.empty() ? 0 : rows_.size() - 1;
    eof_ = rows_.empty();
  }
  changedSinceLoad_ = true;
  touch();
}

// The reference points into buffer_ or rows_, so copy the value before a call that posts, cancels
// or removes. During an insert this works even with no rows.
const Value& ClientDataSet::currentValue(size_t field) const {
  if (field >= fields_.size()) throw DataSetError("Field index out of range");
  if (state_ == State::Edit || state_ == State::Insert) return buffer_[field];
  requireRow();
  return rows_[cur_].values[field];
}

void ClientDataSet::setCurrentValue(size_t field, const Value& v) {
  if (field >= fields_.size()) throw DataSetError("Field index out of range");
  if (state_ != State::Edit && state_ != State::Insert) throw DataSetError(kNotEditing);
  // NULL needs no conversion and is accepted even for a required field; post makes that check.
  if (std::holds_alternative<std::monostate>(v)) {
    buffer_[field] = v;
    return;
  }
  Value converted = ConvertValue(fields_[field], v);
  // The encoded bytes are thrown away. The trial makes a value that does not fit fail here, with
  // the buffer untouched, and not later when a packet is written.
  std::string probe;
  AppendCellValue(fields_[field], converted, probe);  // throws when it does not fit
  buffer_[field] = std::move(converted);
}

size_t ClientDataSet::changeCount() const {
  size_t n = deleted_.size();
  for (const auto& r : rows_) n += r.change != Change::None ? 1 : 0;
  return n;
}

DataPacket ClientDataSet::emptyPacket(bool forDelta) const {
  DataPacket p;
  p.version = version_packet_;
  p.fields = fields_;
  for (const auto& prop : properties_)
    if (!IsLogProperty(prop)) p.properties.push_back(prop);
  if (forDelta) MarkDelta(p);
  return p;
}

void ClientDataSet::writeRow(DataPacket& p, uint8_t status,
                             const std::vector<Value>& values) const {
  RowWriter w = p.appendRow(status);
  for (const auto& v : values) w.set(v);
  w.finish();
}

// Writes the pair that ReplacedRecords recognises. A row (1, "a", 5) changed to (1, "b", 5) gives
// the full original, then unchanged, "b", unchanged.
void ClientDataSet::writeModified(DataPacket& p, const Row& row) const {
  writeRow(p, kRecOriginal, row.original);
  RowWriter w = p.appendRow(kRecModified);
  for (size_t f = 0; f < fields_.size(); ++f) {
    if (row.values[f] == row.original[f])
      w.setUnchanged();
    else
      w.set(row.values[f]);  // NULL becomes 01
  }
  w.finish();
}

DataPacket ClientDataSet::delta() const {
  requireActive();
  struct Entry {
    uint64_t seq;
    const Row* row;
    const Deleted* deleted;
  };
  std::vector<Entry> entries;
  for (const auto& r : rows_)
    if (r.change != Change::None) entries.push_back({r.seq, &r, nullptr});
  for (const auto& d : deleted_) entries.push_back({d.seq, nullptr, &d});
  // Changed rows come in row order and deletions after them, so sorting by number restores the
  // order in which the changes began. Numbers are not shared, so an unstable sort is enough.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
  DataPacket p = emptyPacket(true);
  for (const auto& e : entries) {
    if (e.deleted != nullptr)
      writeRow(p, kRecDeleted, e.deleted->original);
    else if (e.row->change == Change::Inserted)
      writeRow(p, kRecInserted, e.row->values);
    else
      writeModified(p, *e.row);
  }
  return p;
}

// Makes the current values the new baseline. changedSinceLoad_ keeps its value, because source_
// still holds the old rows and data must go on building from rows_.
void ClientDataSet::mergeChangeLog() {
  requireActive();
  deleted_.clear();
  for (auto& r : rows_) {
    r.original = r.values;
    r.change = Change::None;
    r.seq = 0;
  }
}

// Reads rows_ only, so values still in the edit buffer are missing until post.
DataPacket ClientDataSet::data() const {
  requireActive();
  if (!changedSinceLoad_) return source_;
  DataPacket p = emptyPacket(false);
  for (const auto& r : rows_) writeRow(p, kRecUnmodified, r.values);
  return p;
}

void CopyRecordFields(ClientDataSet& source, ClientDataSet& destination, bool byName) {
  if (destination.state() != ClientDataSet::State::Edit &&
      destination.state() != ClientDataSet::State::Insert)
    throw DataSetError("SNotEditing");
  // Each field is copied on its own, so one refusal does not stop the rest.
  auto copy = [&](size_t from, size_t to) {
    try {
      destination.setCurrentValue(to, source.currentValue(from));
    } catch (const std::exception&) {
      // A value the destination cannot hold leaves that field as it was.
    }
  };
  if (byName) {
    for (size_t i = 0; i < source.fieldCount(); ++i) {
      int j = destination.fieldIndex(source.fields()[i].name);
      // Fields that the destination lacks are skipped.
      if (j >= 0) copy(i, static_cast<size_t>(j));
    }
    return;
  }
  size_t n = std::min(source.fieldCount(), destination.fieldCount());
  for (size_t i = 0; i < n; ++i) {
    // Fields are paired by position, but each position is looked up again by name, so a repeated
    // name leads to its first field.
    int to = destination.fieldIndex(destination.fields()[i].name);
    int from = source.fieldIndex(source.fields()[i].name);
    if (to >= 0 && from >= 0) copy(static_cast<size_t>(from), static_cast<size_t>(to));
  }
}

}  // namespace tarko::packet
