// Encoding of one cell value per field kind. A cell of a varying field is its length prefix
// (the descriptor's size in bytes) followed by the data; any other cell is exactly `size` bytes.
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

// Throws PacketError when the descriptor is not one whose values we can read and write.
void CheckFieldLayout(const FieldDesc& field);

// Reads past one encoded cell and returns its data (prefix stripped).
std::string_view ReadCellData(const FieldDesc& field, ByteReader& in);

// Appends a cell (prefix included) holding `data` as the field's encoding holds it.
void AppendCellData(const FieldDesc& field, std::string_view data, std::string& out);

// Appends a cell holding `v`, converted to the field's kind first. Throws PacketError when the
// value does not fit the field.
void AppendCellValue(const FieldDesc& field, const Value& v, std::string& out);

// The value of a cell's data.
Value DecodeCellData(const FieldDesc& field, std::string_view data);

}  // namespace tarko::packet
