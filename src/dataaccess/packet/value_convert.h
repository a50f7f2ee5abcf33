// Conversions between cell values of different kinds, and their text forms, as a working copy
// needs them when a value is assigned to a field of another type.
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

// `v` as the alternative the field's kind uses (see Value). Throws PacketError when it cannot be
// converted (text that is not a number, a number out of range, ...). NULL is not a value here.
Value ConvertValue(const FieldDesc& field, const Value& v);

// Text of a value: integers and decimals as written, floats in their shortest exact form,
// True/False, dates "yyyy-mm-dd", times "hh:nn:ss" (".zzz" added when there are milliseconds),
// timestamps "yyyy-mm-dd hh:nn:ss[.zzz]", strings as their bytes; empty for NULL.
std::string ValueToText(const Value& v);

}  // namespace tarko::packet
