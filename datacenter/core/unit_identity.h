// UnitIdentity: the unit a request proved to be.
#pragma once

#include <string>

namespace tarko::datacenter {

// Who is calling; built only by the authenticator after the unit's secret matched.
struct UnitIdentity {
  std::string code;
  std::string secret;
};

}  // namespace tarko::datacenter
