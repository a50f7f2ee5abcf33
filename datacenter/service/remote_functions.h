// RemoteFunctions: the functions of the "/CDS" module. A call's `hcode` must be the calling
// unit; its `db` one the unit may use. Errors of the work are answered as a remote exception.
#pragma once

#include <string>
#include <string_view>

#include "datacenter/service/gateway_service.h"
#include "wire/call_codec.h"

namespace tarko::datacenter {

// The call names a unit other than the caller's: refused like a failed authentication.
class ForeignUnitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RemoteFunctions {
 public:
  explicit RemoteFunctions(GatewayService& service) : service_(service) {}

  // Throws ForeignUnitError; every other failure becomes an exception result.
  wire::WireValue Call(const UnitIdentity& unit, const wire::RemoteCall& call,
                       std::string_view peer);

  // The reads (GetCDSDB, GetCDS), whose rows are answered in pieces: true for those calls.
  static bool AnswersRows(const wire::RemoteCall& call);
  // A read's rows; throws ForeignUnitError, CallError, GatewayBusyError.
  GatewayService::RowsAnswer ReadRows(const UnitIdentity& unit, const wire::RemoteCall& call);

 private:
  wire::WireValue Dispatch(const UnitIdentity& unit, const wire::RemoteCall& call,
                           std::string_view peer);

  GatewayService& service_;
};

}  // namespace tarko::datacenter
