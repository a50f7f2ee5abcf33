/*
 * Reads and writes cells directly inside the encoded records. A row's start comes from
 * rowOffsets_, two bitmap bits per field tell whether the cell has bytes, and a value is found by
 * walking the present cells before it. New rows grow at the end of the same buffer: appendRow lays
 * down status and bitmap, then the RowWriter appends values or sets bits. rowOpen_ blocks another
 * row until finish() or discard(). Records carry no layout of their own, so the fields must not
 * change while rows exist.
 */
#include "dataaccess/packet/data_packet.h"

#include "common/ascii_text.h"
#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/value_codec.h"

namespace tarko::packet {
namespace {

// Compares case-sensitively, unlike fieldIndex, and the first match wins. The pointer goes into
// the vector, so adding a property can invalidate it.
const Property* FindIn(const std::vector<Property>& props, std::string_view name) {
  for (const auto& p : props)
    if (p.name == name) return &p;
  return nullptr;
}

// Four fields share a byte, rounded up: 4 fields need 1 byte, 5 need (5 + 3) / 4 = 2, and none
// need 0.
size_t BitmapBytes(size_t fields) {
  return (fields + 3) / 4;
}

}  // namespace

const Property* FieldDesc::findProperty(std::string_view propName) const {
  return FindIn(properties, propName);
}

int DataPacket::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (EqualsNoCase(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

size_t DataPacket::rowCount() const {
  return rowOffsets_.size();
}

uint8_t DataPacket::rowStatus(size_t row) const {
  return static_cast<uint8_t>(rows_[rowOffsets_.at(row)]);
}

CellState DataPacket::cellState(size_t row, size_t field) const {
  // Without this check an index past the last field could read padding bits or value bytes as a
  // state.
  if (field >= fields.size()) throw PacketError("field index out of range");
  // The 1 steps over the status byte. Field 5 is in bitmap byte 5 / 4 = 1 at shift (5 % 4) * 2 =
  // 2, so a byte of 0x04 gives bits 1, which is NULL.
  auto b = static_cast<uint8_t>(rows_[rowOffsets_.at(row) + 1 + field / 4]);
  unsigned bits = (b >> ((field % 4) * 2)) & 3u;
  if (bits & 1u) return CellState::Null;
  if (bits & 2u) return CellState::Unchanged;
  return CellState::Present;
}

// The last record has no successor and ends with the buffer; for an open row that is whatever has
// been written so far.
size_t DataPacket::recordEnd(size_t row) const {
  return row + 1 < rowOffsets_.size() ? rowOffsets_[row + 1] : rows_.size();
}

size_t DataPacket::cellOffset(size_t row, size_t field) const {
  size_t start = rowOffsets_.at(row);
  std::string_view rec = std::string_view(rows_).substr(start, recordEnd(row) - start);
  // Counted from the record's start. With a 4-byte field, then a varying one with a 1-byte prefix
  // holding "abc", the third field starts at 2 + 4 + (1 + 3) = 10.
  size_t pos = 1 + BitmapBytes(fields.size());
  for (size_t f = 0; f < field; ++f) {
    // NULL and unchanged cells occupy no bytes, so they must not move the position.
    if (((static_cast<uint8_t>(rec[1 + f / 4]) >> ((f % 4) * 2)) & 3u) != 0) continue;
    const FieldDesc& fd = fields[f];
    if (fd.varying()) {
      if (pos + fd.size > rec.size()) break;
      pos += fd.size + GetUInt(rec.substr(pos, fd.size));
    } else {
      pos += fd.size;
    }
  }
  // Records are checked when decoded or written; this only trips when the fields were changed
  // under rows already present.
  if (pos > rec.size())
    throw PacketError("Data packet: record " + std::to_string(row + 1) +
                      " does not match its fields");
  return start + pos;
}

std::vector<Value> DataPacket::rowValues(size_t row) const {
  size_t start = rowOffsets_.at(row);
  ByteReader in(std::string_view(rows_).substr(start, recordEnd(row) - start), "Data packet");
  in.skip(1 + BitmapBytes(fields.size()));
  std::vector<Value> values;
  values.reserve(fields.size());
  for (size_t f = 0; f < fields.size(); ++f) {
    // The reader may advance only for present cells, in field order. NULL and unchanged both come
    // out as monostate; cellState tells them apart.
    if (cellState(row, f) == CellState::Present)
      values.push_back(DecodeCellData(fields[f], ReadCellData(fields[f], in)));
    else
      values.emplace_back(std::monostate{});
  }
  return values;
}

std::string_view DataPacket::rawValue(size_t row, size_t field) const {
  // Must come before the walk: an absent cell has no bytes, and its offset would be that of the
  // next present value.
  if (cellState(row, field) != CellState::Present) return {};
  size_t off = cellOffset(row, field);
  ByteReader in(std::string_view(rows_).substr(off, recordEnd(row) - off), "Data packet");
  return ReadCellData(fields[field], in);
}

Value DataPacket::value(size_t row, size_t field) const {
  if (cellState(row, field) != CellState::Present) return std::monostate{};
  return DecodeCellData(fields[field], rawValue(row, field));
}

// The view points into rows_, so adding or clearing rows can invalidate it.
std::string_view DataPacket::rawRecord(size_t row) const {
  size_t start = rowOffsets_.at(row);
  return std::string_view(rows_).substr(start, recordEnd(row) - start);
}

void DataPacket::appendRawRecord(std::string_view record) {
  if (rowOpen_) throw PacketError("Data packet: the previous row was not finished");
  // Taken before the append, while the buffer's size is still the new record's start.
  rowOffsets_.push_back(rows_.size());
  rows_.append(record);
}

// The returned writer keeps a pointer to this packet, which must stay at its address until the row
// is finished or discarded.
RowWriter DataPacket::appendRow(uint8_t status) {
  if (rowOpen_) throw PacketError("Data packet: the previous row was not finished");
  rowOpen_ = true;
  size_t start = rows_.size();
  rowOffsets_.push_back(start);
  rows_.push_back(static_cast<char>(status));
  // Zero bits mean present, so set() and setRaw() never touch the bitmap.
  rows_.append(BitmapBytes(fields.size()), '\0');
  return RowWriter(*this, start);
}

void DataPacket::reserveBytes(size_t bytes) {
  rows_.reserve(bytes);
}

void DataPacket::clearRows() {
  rowOpen_ = false;
  rows_.clear();
  rowOffsets_.clear();
}

const Property* DataPacket::findProperty(std::string_view name) const {
  return FindIn(properties, name);
}

void DataPacket::setProperty(Property p) {
  for (auto& q : properties) {
    if (q.name == p.name) {
      // Replacing in place keeps the property order, which the encoder writes out.
      q = std::move(p);
      return;
    }
  }
  properties.push_back(std::move(p));
}

bool DataPacket::isDelta() const {
  const Property* p = findProperty("DATASET_DELTA");
  return p != nullptr && !p->value.empty() && GetUInt(p->value) == 1;
}

void RowWriter::set(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return setNull();
  if (next_ >= packet_->fields.size()) throw PacketError("more values than fields in a row");
  // next_ moves only after the append succeeds, so after a throw the same field can be set again.
  AppendCellValue(packet_->fields[next_], v, packet_->rows_);
  ++next_;
}

void RowWriter::setRaw(std::string_view encodedValue) {
  if (next_ >= packet_->fields.size()) throw PacketError("more values than fields in a row");
  AppendCellData(packet_->fields[next_], encodedValue, packet_->rows_);
  ++next_;
}

void RowWriter::setNull() {
  if (next_ >= packet_->fields.size()) throw PacketError("more values than fields in a row");
  auto& b = packet_->rows_[rowStart_ + 1 + next_ / 4];
  // Field 6 is in bitmap byte 1 at shift 4, so this sets 0x10; setUnchanged sets 0x20 there. No
  // value bytes are added.
  b = static_cast<char>(static_cast<uint8_t>(b) | (1u << ((next_ % 4) * 2)));
  ++next_;
}

void RowWriter::setUnchanged() {
  if (next_ >= packet_->fields.size()) throw PacketError("more values than fields in a row");
  auto& b = packet_->rows_[rowStart_ + 1 + next_ / 4];
  b = static_cast<char>(static_cast<uint8_t>(b) | (2u << ((next_ % 4) * 2)));
  ++next_;
}

void RowWriter::finish() {
  // A field left unset would still be marked present without having bytes. On a throw the row
  // stays open.
  if (next_ != packet_->fields.size())
    throw PacketError("row has " + std::to_string(next_) + " values for " +
                      std::to_string(packet_->fields.size()) + " fields");
  packet_->rowOpen_ = false;
}

void RowWriter::discard() {
  // Truncating at rowStart_ drops everything after it, so the writer's row must be both open and
  // the last one.
  if (!packet_->rowOpen_ || packet_->rowOffsets_.empty() ||
      packet_->rowOffsets_.back() != rowStart_)
    throw PacketError("Data packet: only the open row can be discarded");
  packet_->rows_.resize(rowStart_);
  packet_->rowOffsets_.pop_back();
  packet_->rowOpen_ = false;
}

Value FirstValue(const DataPacket& packet) {
  if (packet.rowCount() == 0 || packet.fieldCount() == 0) return {};
  return packet.value(0, 0);
}

}  // namespace tarko::packet
