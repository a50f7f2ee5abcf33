// ServerMethods: the methods of TDWServerMethods on the REST path. Parameters arrive as 8-bit
// texts in the method's order; a failure is raised as CallError (answered with HTTP 500).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datacenter/service/gateway_service.h"
#include "wire/wire_value.h"

namespace tarko::datacenter {

class ServerMethods {
 public:
  explicit ServerMethods(GatewayService& service) : service_(service) {}

  wire::WireValue Call(const UnitIdentity& unit, std::string_view method,
                       const std::vector<std::string>& params);

 private:
  int64_t ApplyDatasetText(const UnitIdentity& unit, std::string_view database,
                           std::string_view datasetText, std::string_view deltaKey);

  GatewayService& service_;
};

}  // namespace tarko::datacenter
