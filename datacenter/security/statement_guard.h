// What the gateway refuses to run for a unit, whatever its grants say: statements that change
// the unit's own account (its password, which would lock its agent out) and statements that
// choose a path on the datacenter's file system for a table's files. The grants remain the real
// boundary; these are the few things the server lets any account do to itself.
#pragma once

#include <string_view>

namespace tarko::datacenter {

// Throws CallError naming what is refused. Reads the statement as the server does: quoted
// texts are data, comments are skipped, and versioned comments (/*! ... */) count as code.
void RequireUnitStatementAllowed(std::string_view sql);

}  // namespace tarko::datacenter
