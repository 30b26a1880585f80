#pragma once
// The parameter reference of docs/parameters.md: per plug-in type, every parameter, curve and
// slot in the module's order, with what the module's own lists say of it (name, group, kind,
// default, range) beside its unit and description from the hand-written table of paramdocs/.
#include <ostream>

#include "loader/ModuleExports.h"

namespace vqinspect {

// Writes the reference as Markdown to out. The result is 0 when the table describes every item
// the module lists and nothing else; otherwise 1, each mismatch named on problems.
int PrintParameterReference(const vqload::ModuleExports& module, std::ostream& out, std::ostream& problems);

}  // namespace vqinspect
