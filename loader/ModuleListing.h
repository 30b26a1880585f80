#pragma once
// The inspector's listing of a module: its version, about text and, per plug-in type, the
// factory's identity and a freshly created object's parameters, groups, curves and sub-plug slots.
#include <ostream>
#include <string>

#include "host/ParamObj.h"
#include "host/Plugin.h"
#include "loader/ModuleExports.h"

namespace vqload {

// Prints the whole module; the result is 0 when every export and factory answered, 1 otherwise.
int InspectModule(const ModuleExports& module, std::ostream& out);

// One plug-in type, through its factory; false when the factory created no object.
bool InspectPlugType(int index, Plugin& factory, std::ostream& out);

// The parameters, groups, curves and sub-plug slots of an object.
void PrintObjectLayout(ParamObj& object, std::ostream& out);

// One parameter's line: index, name, kind, default, range and group.
std::string DescribeParam(int index, Param& param, const ParamObj& owner);

}  // namespace vqload
