/*
 * Maps remote function names to GatewayService calls, checking parameters on the way. Call answers
 * with a finished value, while ReadRows hands over the rows of the two reading functions together
 * with their large-answer slot. The functions ending in DB take a database and must name the
 * caller's own unit; GetCDS and UpdateCDS use the default database.
 */
#include "datacenter/service/remote_functions.h"

#include "wire/delta_key.h"

namespace tarko::datacenter {
namespace {

using wire::ValueKind;
using wire::WireValue;

// The reference points into the call, so it is valid only as long as the call is.
const std::string& TextParam(const wire::RemoteCall& call, std::string_view name) {
  const WireValue* v = call.Find(name);
  if (!v) throw CallError("Missing parameter " + std::string(name) + " of " + call.name);
  if (v->kind != ValueKind::String) {
    throw CallError("Parameter " + std::string(name) + " of " + call.name + " must be a string");
  }
  return v->text;
}

// The delta key of an update; empty when the caller sent none (an older agent).
std::string_view DeltaKeyParam(const wire::RemoteCall& call) {
  // A key sent as an empty string acts like none, since ApplyDelta tests for emptiness; one that
  // is not a string is refused.
  return call.Find(wire::kDeltaKeyParam) ? std::string_view(TextParam(call, wire::kDeltaKeyParam))
                                         : std::string_view();
}

void RequireOwnUnit(const UnitIdentity& unit, const wire::RemoteCall& call) {
  if (TextParam(call, "hcode") != unit.code) {
    throw ForeignUnitError("Parameter hcode is not the authenticated unit");
  }
}

}  // namespace

// A CallError becomes an exception value in a normal answer. Others, such as GatewayBusyError,
// pass through to the caller, which can then answer at the transport level.
WireValue RemoteFunctions::Call(const UnitIdentity& unit, const wire::RemoteCall& call,
                                std::string_view peer) {
  try {
    return Dispatch(unit, call, peer);
  } catch (const CallError& e) {
    return WireValue::Exception(e.what());
  }
}

bool RemoteFunctions::AnswersRows(const wire::RemoteCall& call) {
  return call.name == "GetCDSDB" || call.name == "GetCDS";
}

// Meant for calls that AnswersRows accepts: any other name would be read as GetCDS. Errors are
// thrown here, not turned into values.
GatewayService::RowsAnswer RemoteFunctions::ReadRows(const UnitIdentity& unit,
                                                     const wire::RemoteCall& call) {
  if (call.name == "GetCDSDB") {
    RequireOwnUnit(unit, call);
    return service_.ReadRows(unit, TextParam(call, "db"), TextParam(call, "sql"));
  }
  return service_.ReadRows(unit, kDefaultDatabase, TextParam(call, "sql"));
}

WireValue RemoteFunctions::Dispatch(const UnitIdentity& unit, const wire::RemoteCall& call,
                                    std::string_view peer) {
  if (call.name == "GetCDSDB") {
    RequireOwnUnit(unit, call);
    return WireValue::String(
        service_.ReadDatasetText(unit, TextParam(call, "db"), TextParam(call, "sql")));
  }
  if (call.name == "UpdateCDSDB") {
    RequireOwnUnit(unit, call);
    const auto content = GatewayService::ParseDatasetText(TextParam(call, "mydata"));
    // ApplyDelta returns 0 or throws, so the integer answered is 0. Three failed rows reach the
    // agent as an exception value starting "3 row(s) not applied".
    return WireValue::Integer(service_.ApplyDelta(
        unit, TextParam(call, "db"), TextParam(call, "sql"), content.packet, DeltaKeyParam(call)));
  }
  if (call.name == "GetCDS") {
    return WireValue::String(
        service_.ReadDatasetText(unit, kDefaultDatabase, TextParam(call, "sql")));
  }
  if (call.name == "UpdateCDS") {
    const auto content = GatewayService::ParseDatasetText(TextParam(call, "mydata"));
    return WireValue::Integer(service_.ApplyDelta(unit, kDefaultDatabase, TextParam(call, "sql"),
                                                  content.packet, DeltaKeyParam(call)));
  }
  if (call.name == "GetMyIPAddress") return WireValue::String(std::string(peer));
  // Names are matched exactly, including case; Call turns this into an exception value.
  throw CallError("Unknown function " + call.name);
}

}  // namespace tarko::datacenter
