// JSON bodies of the DataSnap-style REST transport:
//   request  {"_parameters":[p1, p2, ...]}   (strings; 8-bit through the Latin-1 mapping)
//   answer   {"result":[value]}               (string, integer, Boolean or null)
//   failure  {"error":"message"}              (with HTTP 500)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wire/wire_value.h"

namespace tarko::wire {

inline constexpr std::string_view kDataSnapPathPrefix = "/datasnap/rest/TDWServerMethods/";

std::string EncodeDataSnapParams(const std::vector<std::string>& params);
std::vector<std::string> DecodeDataSnapParams(std::string_view body);

// Kinds Exception are not a result; encode those with EncodeDataSnapError.
std::string EncodeDataSnapResult(const WireValue& value);
WireValue DecodeDataSnapResult(std::string_view body);

std::string EncodeDataSnapError(std::string_view message);
// The message of an error body; the body itself (cut short) when it is not one.
std::string DecodeDataSnapError(std::string_view body);

}  // namespace tarko::wire
