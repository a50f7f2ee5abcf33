/*
 * Defines WireError's destructor out of line, giving its vtable one home.
 */
#include "wire/wire_error.h"

namespace tarko::wire {

WireError::~WireError() = default;

}  // namespace tarko::wire
