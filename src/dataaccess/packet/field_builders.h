// Field descriptors and packet properties as packets commonly hold them, for code that
// describes columns (the MySQL layer) and for tests.
//
// Choices where the packet format leaves room:
//  - strings: varying ZString, WIDTH as u16; a 1-byte length prefix up to width 254, 2 bytes up
//    to 65535, 4 bytes beyond;
//  - Unicode strings: UTF-16LE, width in bytes, 2-byte length prefix;
//  - blobs and memos: varying Bytes with a 4-byte length and a SUBTYPE text ("Binary", "Text",
//    "WideText", ...);
//  - FmtBcd: size 2 + ceil(precision/2), DECIMALS then WIDTH as u16 properties;
//  - key and order lists: u32 arrays of 1-based field numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

FieldDesc MakeIntField(std::string name, uint16_t bytes, bool isUnsigned = false);
FieldDesc MakeBoolField(std::string name);
FieldDesc MakeFloatField(std::string name);
FieldDesc MakeBcdField(std::string name, uint16_t precision, uint16_t scale);
FieldDesc MakeFmtBcdField(std::string name, uint16_t precision, uint16_t scale);
FieldDesc MakeDateField(std::string name);
FieldDesc MakeTimeField(std::string name);
FieldDesc MakeTimestampField(std::string name);
FieldDesc MakeStringField(std::string name, uint32_t width);
FieldDesc MakeUnicodeField(std::string name, uint32_t widthBytes);
// Binary of at most `width` bytes (VARBINARY), 2-byte length prefix.
FieldDesc MakeVarBytesField(std::string name, uint16_t width);
FieldDesc MakeBlobField(std::string name, std::string_view subtype = "Binary");

// Zero-terminated SUBTYPE text, e.g. "Autoinc" on an integer key.
void SetSubtype(FieldDesc& field, std::string_view subtype);

Property MakeU32Property(std::string name, uint32_t value);
Property MakeU32ArrayProperty(std::string name, const std::vector<uint32_t>& values);
std::vector<uint32_t> U32ArrayValues(const Property& p);

// PRIMARY_KEY / DEFAULT_ORDER from 0-based field indexes (stored 1-based).
void SetPrimaryKey(DataPacket& packet, const std::vector<size_t>& fieldIndexes);
std::vector<size_t> PrimaryKeyFields(const DataPacket& packet);
// DATASET_DELTA = 1.
void MarkDelta(DataPacket& packet);

}  // namespace tarko::packet
