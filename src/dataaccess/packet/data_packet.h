// DataPacket: the binary client-dataset packet (all rows of a result with their field
// descriptions, or a delta of such a dataset). The grammar of the encoding is documented in
// docs/packet-format.md and at the top of data_packet_codec.cpp.
//
// Rows are kept compact, in their encoded form in one buffer, so a packet of N bytes costs about
// N bytes in memory; values are decoded on access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarko::packet {

// A corrupt, truncated or otherwise unreadable packet, or a value that does not fit its field.
class PacketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Base type codes of a field descriptor (the low 6 bits of its type word).
enum class FieldKind : uint16_t {
  Int = 1,
  UInt = 2,
  Bool = 3,
  Float = 4,
  Bcd = 5,
  Date = 6,
  Time = 7,
  Timestamp = 8,
  ZString = 9,
  Unicode = 10,
  Bytes = 11,
  Adt = 12,
  Array = 13,
  NestedTable = 14,
  Ref = 15,
  FmtBcd = 0x12,
};
inline constexpr uint16_t kTypeVarying = 0x40;  // size is then the width of the length prefix
inline constexpr uint16_t kTypeArray = 0x80;

// Field attribute bits.
inline constexpr uint16_t kAttrHidden = 0x01;
inline constexpr uint16_t kAttrReadOnly = 0x02;
inline constexpr uint16_t kAttrRequired = 0x04;
inline constexpr uint16_t kAttrLink = 0x08;
inline constexpr uint16_t kAttrUnnamed = 0x10;

// Record status bits.
inline constexpr uint8_t kRecUnmodified = 0x00;
inline constexpr uint8_t kRecOriginal = 0x01;
inline constexpr uint8_t kRecDeleted = 0x02;
inline constexpr uint8_t kRecInserted = 0x04;
inline constexpr uint8_t kRecModified = 0x08;
inline constexpr uint8_t kRecUnused = 0x20;
inline constexpr uint8_t kRecDetailUpdates = 0x40;

// A field or packet property, kept exactly as stored so packets re-encode byte for byte.
struct Property {
  std::string name;
  uint16_t size = 0;   // element size, or width of the length prefix when varying
  uint16_t type = 0;   // base type with the 0x80 array / 0x40 varying / 0x8000 flags
  uint32_t count = 0;  // number of elements when the array flag is set
  std::string value;   // raw value bytes (no length prefix, no count)
};

struct FieldDesc {
  std::string name;
  uint16_t size = 0;  // value size; width of the length prefix when varying
  uint16_t type = 0;  // FieldKind | kTypeVarying | kTypeArray
  uint16_t attributes = 0;
  std::vector<Property> properties;

  FieldKind kind() const { return static_cast<FieldKind>(type & 0x3F); }
  bool varying() const { return (type & kTypeVarying) != 0; }
  const Property* findProperty(std::string_view propName) const;
};

// Decoded cell values. Which alternative a field uses follows its kind:
//   Int -> int64_t, UInt -> uint64_t, Bool -> bool, Float -> double,
//   Bcd/FmtBcd -> Decimal, Date -> Date, Time -> Time, Timestamp -> Timestamp,
//   ZString/Bytes/Unicode and every other kind -> std::string (raw bytes; Unicode is UTF-16LE).
struct Date {
  int32_t days = 0;  // day 1 = 0001-01-01
  bool operator==(const Date&) const = default;
};
struct Time {
  int32_t ms = 0;  // milliseconds since midnight
  bool operator==(const Time&) const = default;
};
struct Timestamp {
  double ms = 0;  // days * 86400000 + milliseconds, same day numbering as Date
  bool operator==(const Timestamp&) const = default;
};
struct Decimal {
  std::string text;  // exact decimal text: optional '-', digits, optional '.' and digits
  bool operator==(const Decimal&) const = default;
};
using Value = std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, Date, Time,
                           Timestamp, Decimal>;

enum class CellState : uint8_t { Present = 0, Null = 1, Unchanged = 2 };

class DataPacket;

// Writes one row. Every field is set exactly once, in field order, then finish() is called.
// When a value does not fit its field, set() throws PacketError and writes nothing; the row is
// then still open and must be finished with the remaining values or discarded: a packet with an
// open row refuses another row and refuses to be encoded.
class RowWriter {
 public:
  void set(const Value& v);  // monostate writes NULL
  void setNull();
  void setUnchanged();
  // Value bytes as the field's encoding holds them; for a varying field without the length
  // prefix, which is written here.
  void setRaw(std::string_view encodedValue);
  void finish();
  void discard();  // removes the row from the packet

 private:
  friend class DataPacket;
  RowWriter(DataPacket& packet, size_t rowStart) : packet_(&packet), rowStart_(rowStart) {}
  DataPacket* packet_;
  size_t rowStart_;
  size_t next_ = 0;
};

class DataPacket {
 public:
  uint32_t version = 2;
  uint32_t flags = 3;  // header flags word, kept as read
  std::vector<FieldDesc> fields;
  std::vector<Property> properties;  // packet properties, in order

  size_t fieldCount() const { return fields.size(); }
  // Index of the field with that name (ASCII case-insensitive), or -1.
  int fieldIndex(std::string_view name) const;

  size_t rowCount() const;
  uint8_t rowStatus(size_t row) const;
  CellState cellState(size_t row, size_t field) const;
  Value value(size_t row, size_t field) const;  // monostate when NULL or unchanged
  // All values of a row in one pass (value() walks the cells before the one asked for).
  std::vector<Value> rowValues(size_t row) const;
  // Value bytes of a present cell (without the length prefix of a varying field); empty when
  // the cell is NULL or unchanged.
  std::string_view rawValue(size_t row, size_t field) const;
  // The whole encoded record (status, bitmap, values) and its copy into another packet with the
  // same fields.
  std::string_view rawRecord(size_t row) const;
  void appendRawRecord(std::string_view record);

  RowWriter appendRow(uint8_t status = kRecUnmodified);
  void reserveBytes(size_t bytes);

  const Property* findProperty(std::string_view name) const;
  void setProperty(Property p);  // replaces a property of the same name, else appends
  bool isDelta() const;          // DATASET_DELTA = 1
  void clearRows();
  size_t rowBytes() const { return rows_.size(); }
  // The encoded records back to back: EncodeDataPacket is EncodeDataPacketHead + these bytes.
  std::string_view encodedRows() const { return rows_; }

 private:
  friend class RowWriter;
  friend DataPacket DecodeDataPacket(std::string_view);
  friend DataPacket DecodeDataPacket(std::string&&);
  // Reads everything before the records into `p` and finds the records; returns where they
  // start.
  friend size_t DecodeDataPacketLayout(std::string_view bytes, DataPacket& p);
  friend std::string EncodeDataPacket(const DataPacket&);
  friend std::string EncodeDataPacketHead(const DataPacket&);
  // Start of the value of `field` within `row`'s record, walking the values before it.
  size_t cellOffset(size_t row, size_t field) const;
  size_t recordEnd(size_t row) const;

  bool rowOpen_ = false;              // a RowWriter has not finished its row
  std::string rows_;                  // encoded records, back to back
  std::vector<uint64_t> rowOffsets_;  // start of each record in rows_
};

// First column of the first row; null when the packet has no row or no column.
Value FirstValue(const DataPacket& packet);

// Binary packet <-> DataPacket. Decoding checks every bound and throws PacketError.
DataPacket DecodeDataPacket(std::string_view bytes);
// The same, keeping the records in `bytes`' own buffer instead of a copy of them.
DataPacket DecodeDataPacket(std::string&& bytes);
std::string EncodeDataPacket(const DataPacket& packet);
// The header, field descriptors and packet properties before the records (an answer written in
// pieces sends the records from the packet's own buffer after it).
std::string EncodeDataPacketHead(const DataPacket& packet);

// One change of a delta: an insert, a delete, or a modify (original row + changed row).
struct DeltaChange {
  enum class Kind { Insert, Modify, Delete } kind;
  size_t originalRow;  // the inserted row for Insert, the deleted row for Delete
  size_t changedRow;   // the status-8 row for Modify; equals originalRow otherwise
};
// The changes of a delta packet, in record order. Throws PacketError on a malformed delta.
std::vector<DeltaChange> ReadDeltaChanges(const DataPacket& delta);

}  // namespace tarko::packet
