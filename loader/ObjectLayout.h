#pragma once
// What a plug-in object shows a host: its parameters, parameter groups, colour curves and
// sub-plug slots, read once into plain records for listings and checks.
#include <optional>
#include <string>
#include <vector>

#include "host/ParamObj.h"

namespace vqload {

struct ParameterEntry {
    int index = 0;
    Param* param = nullptr;  // null for an empty entry of the list
    std::string value;       // the default as text, "function" when one is connected, "?" for an unknown kind
    std::string range;       // "[min, max]", "any" for the widest range of the kind, "?" for an unknown kind
    // The group's name when groupIndex names one of the object's groups.
    std::optional<std::string> groupName;
};

struct SlotEntry {
    int index = 0;
    std::string name;  // "" when the object names fewer slots than it has
    SPWidgetType widget = 0;
    std::vector<OTYPEFamilyPair> accepts;
    Plugged* holds = nullptr;
};

struct ObjectLayout {
    std::vector<ParameterEntry> parameters;
    std::vector<std::string> groups;
    std::vector<const CurveHolder*> curves;  // null for an empty entry
    std::vector<SlotEntry> slots;
};

ObjectLayout DescribeLayout(ParamObj& object);
ParameterEntry DescribeParameter(int index, Param* param, const ParamObj& owner);

}  // namespace vqload
