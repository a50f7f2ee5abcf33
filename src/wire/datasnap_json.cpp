/*
 * Converts parameter lists, results and error messages to and from JSON bodies. Text passes
 * through the Latin-1 mapping in both directions, because a JSON string must be valid UTF-8 while
 * the values are raw bytes. The request and result decoders throw WireError on a body of the wrong
 * shape, whereas the error decoder falls back to the raw body.
 */
#include "wire/datasnap_json.h"

#include <nlohmann/json.hpp>

#include "wire/latin1.h"
#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

using nlohmann::json;

// Turns the library's parse exception into WireError, so callers handle one error type; `what`
// only names the body in the message.
json Parse(std::string_view body, const char* what) {
  try {
    return json::parse(body);
  } catch (const json::exception&) {
    throw WireError(std::string("DataSnap ") + what + ": not valid JSON");
  }
}

}  // namespace

std::string EncodeDataSnapParams(const std::vector<std::string>& params) {
  json arr = json::array();
  // Without the mapping, dump() would throw on a byte sequence that is not UTF-8.
  for (const auto& p : params) arr.push_back(BytesToLatin1Utf8(p));
  return json{{"_parameters", std::move(arr)}}.dump();
}

std::vector<std::string> DecodeDataSnapParams(std::string_view body) {
  const json doc = Parse(body, "request");
  // The order matters: operator[] on a const json must not be used with a key that is absent, so
  // contains() is tested first.
  if (!doc.is_object() || !doc.contains("_parameters") || !doc["_parameters"].is_array()) {
    throw WireError("DataSnap request: no parameter list");
  }
  std::vector<std::string> out;
  for (const auto& p : doc["_parameters"]) {
    if (!p.is_string()) throw WireError("DataSnap request: a parameter is not a string");
    out.push_back(Latin1Utf8ToBytes(p.get_ref<const std::string&>()));
  }
  return out;
}

std::string EncodeDataSnapResult(const WireValue& value) {
  json v;
  switch (value.kind) {
    case ValueKind::Null:
      v = nullptr;
      break;
    case ValueKind::String:
      v = BytesToLatin1Utf8(value.text);
      break;
    case ValueKind::Integer:
      v = value.integer;
      break;
    case ValueKind::Boolean:
      v = value.boolean;
      break;
    case ValueKind::Exception:
      throw WireError("DataSnap answer: an exception is sent as an error body");
  }
  // json::array wraps even a single value in a list, which DecodeDataSnapResult requires.
  return json{{"result", json::array({std::move(v)})}}.dump();
}

WireValue DecodeDataSnapResult(std::string_view body) {
  const json doc = Parse(body, "answer");
  if (!doc.is_object() || !doc.contains("result") || !doc["result"].is_array() ||
      doc["result"].empty()) {
    throw WireError("DataSnap answer: no result");
  }
  // Only the first element is read; further ones are ignored.
  const json& v = doc["result"][0];
  if (v.is_string()) return WireValue::String(Latin1Utf8ToBytes(v.get_ref<const std::string&>()));
  if (v.is_boolean()) return WireValue::Boolean(v.get<bool>());
  // A number written with a fraction, even 1.0, is not an integer to the parser and ends in the
  // throw below.
  if (v.is_number_integer()) return WireValue::Integer(v.get<int64_t>());
  if (v.is_null()) return WireValue::Null();
  throw WireError("DataSnap answer: result of an unexpected type");
}

std::string EncodeDataSnapError(std::string_view message) {
  return json{{"error", BytesToLatin1Utf8(message)}}.dump();
}

std::string DecodeDataSnapError(std::string_view body) {
  // Parse is not used here: its exception would replace the message the caller is trying to
  // report.
  try {
    const json doc = json::parse(body);
    if (doc.is_object() && doc.contains("error") && doc["error"].is_string()) {
      return Latin1Utf8ToBytes(doc["error"].get_ref<const std::string&>());
    }
  } catch (const std::exception&) {
  }
  // substr clamps, so a shorter body is returned whole and an empty one gives an empty message.
  return std::string(body.substr(0, 200));
}

}  // namespace tarko::wire
