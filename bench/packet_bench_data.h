// Packets of realistic shape for the packet benchmarks: hospital-like rows with integers, codes,
// Thai names, decimals, dates and timestamps.
#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::bench {

using namespace tarko::packet;

// `columns` fields cycling through eight kinds.
inline std::vector<FieldDesc> BenchFields(size_t columns) {
  std::vector<FieldDesc> fields;
  for (size_t c = 0; c < columns; ++c) {
    std::string name = "col" + std::to_string(c);
    // The kinds repeat after eight columns, so column 9 is a 60-wide string like column 1.
    // BenchValue switches on the same remainder, and a case changed here needs the matching change
    // there.
    switch (c % 8) {
      case 0:
        fields.push_back(MakeIntField(name, 4));
        break;
      case 1:
        fields.push_back(MakeStringField(name, 60));
        break;
      case 2:
        fields.push_back(MakeFmtBcdField(name, 10, 2));
        break;
      case 3:
        fields.push_back(MakeDateField(name));
        break;
      case 4:
        fields.push_back(MakeStringField(name, 255));
        break;
      case 5:
        fields.push_back(MakeTimestampField(name));
        break;
      case 6:
        fields.push_back(MakeIntField(name, 8));
        break;
      default:
        fields.push_back(MakeFloatField(name));
        break;
    }
  }
  return fields;
}

// The value depends only on row and column, so repeated runs build the same packets and their
// timings can be compared.
inline Value BenchValue(size_t row, size_t column) {
  switch (column % 8) {
    case 0:
      return int64_t(row * 7 + column);
    case 1:
      return std::string("\xCA\xC1\xAA\xD2\xC2 \xE3\xA8\xB4\xD5 ") + std::to_string(row);
    case 2:
      // The 10 + keeps the fraction at two digits, from 10 to 99, to suit the field's scale of 2.
      // Row 95 gives "95.15".
      return Decimal{std::to_string(row % 100000) + "." + std::to_string(10 + row % 90)};
    case 3:
      // The day stays at 1, so each month and year pairing is a real date. Row 13 gives 1 February
      // 2013.
      return MakeDate(2000 + static_cast<int>(row % 20), 1 + static_cast<int>(row % 12), 1);
    case 4:
      return std::string("{0F3A1C2B-9D8E-4F70-A1B2-") + std::to_string(100000000000 + row) + "}";
    case 5:
      return MakeTimestamp({{2020, 5, 17}, static_cast<int>(row % 24), 30, 15, 250});
    case 6:
      return int64_t(row) * 1000003;
    default:
      return static_cast<double>(row) / 7.0;
  }
}

inline void AddRow(DataPacket& p, size_t row, uint8_t status) {
  RowWriter w = p.appendRow(status);
  for (size_t c = 0; c < p.fieldCount(); ++c) {
    // The nulls move one column to the left with each row: row 1 has them in columns 16 and 33,
    // row 2 in columns 15 and 32.
    if ((row + c) % 17 == 0)
      w.setNull();
    else
      w.set(BenchValue(row, c));
  }
  w.finish();
}

inline DataPacket BenchPacket(size_t rows, size_t columns) {
  DataPacket p;
  p.fields = BenchFields(columns);
  SetPrimaryKey(p, {0});
  for (size_t r = 0; r < rows; ++r) AddRow(p, r, kRecUnmodified);
  return p;
}

// A delta of `records` records: modifies (original + changed row with a few fields), inserts
// and deletes in turn.
inline DataPacket BenchDelta(size_t records, size_t columns) {
  DataPacket p;
  p.fields = BenchFields(columns);
  SetPrimaryKey(p, {0});
  MarkDelta(p);
  for (size_t i = 0; p.rowCount() < records; ++i) {
    // A modify takes two records, so the last free slot always gets an insert and the count ends
    // exactly at `records`. With 5 records, the modify fills 2, the insert and delete make 4, and
    // the next step, i = 3, inserts instead of modifying.
    switch (p.rowCount() + 1 < records ? i % 3 : 1) {
      case 0: {
        AddRow(p, i, kRecOriginal);
        // The changed row directly follows its original, and only columns 1, 6, 11 and so on carry
        // a value, taken from the next row number.
        RowWriter w = p.appendRow(kRecModified);
        for (size_t c = 0; c < columns; ++c) {
          if (c % 5 == 1)
            w.set(BenchValue(i + 1, c));
          else
            w.setUnchanged();
        }
        w.finish();
        break;
      }
      case 1:
        AddRow(p, i, kRecInserted);
        break;
      default:
        AddRow(p, i, kRecDeleted);
        break;
    }
  }
  return p;
}

}  // namespace tarko::bench
