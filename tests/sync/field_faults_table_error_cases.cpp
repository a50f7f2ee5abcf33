#include "sync/field_fault_case.h"

namespace tarko::sync::testing {

std::vector<FieldFaultCase> TableErrorCases() {
  return {};
}

}  // namespace tarko::sync::testing
