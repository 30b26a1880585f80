/*
 * Turns a live plug-in object into plain records. DescribeLayout walks its parameters, groups,
 * curves and slots in index order, and each parameter is tried as double, int and Color until one
 * fits. Texts are copied, but parameters, curves and held objects stay pointers to what the object
 * refers to, so a layout is usable only while those exist.
 */
#include "loader/ObjectLayout.h"

#include "host/ExtremeHelper.h"
#include "loader/ListingText.h"

namespace vqload {
namespace {

std::string formatValue(double v) { return FormatNumber(v); }
std::string formatValue(int v) { return std::to_string(v); }
std::string formatValue(const Color& c) {
    return "(" + FormatNumber(c.red) + ", " + FormatNumber(c.green) + ", " + FormatNumber(c.blue) + ")";
}

// A kind that does not fit returns false before touching the entry, so the caller can try the next
// one.
template <class T>
bool describeTyped(Param& param, ParameterEntry* entry) {
    auto* typed = dynamic_cast<SParam<T>*>(&param);
    if (!typed) return false;
    entry->value = param.IsFunction() ? "function" : formatValue(typed->value);
    T lo, hi;
    ExtremeHelper::GetExtremes(&lo, &hi);
    // Both ends must equal the kind's extremes to give "any"; with one end narrowed, both are
    // printed.
    entry->range = typed->minimum == lo && typed->maximum == hi
                       ? "any"
                       : "[" + formatValue(typed->minimum) + ", " + formatValue(typed->maximum) + "]";
    return true;
}

SlotEntry describeSlot(ParamObj& object, int slot) {
    SlotEntry entry;
    entry.index = slot;
    if (static_cast<std::size_t>(slot) < object.subPlugNames.size()) entry.name = object.subPlugNames[slot];
    entry.widget = object.SubPlugWidgetType(slot);
    object.SubPlugType(slot, entry.accepts);
    entry.holds = object.subPlugs[slot];
    return entry;
}

}  // namespace

ParameterEntry DescribeParameter(int index, Param* param, const ParamObj& owner) {
    ParameterEntry entry;
    entry.index = index;
    entry.param = param;
    if (!param) return entry;
    // Stays in place when none of the three kinds below fits; the || chain stops at the first that
    // does.
    entry.value = entry.range = "?";
    describeTyped<double>(*param, &entry) || describeTyped<int>(*param, &entry) || describeTyped<Color>(*param, &entry);
    const int group = param->groupIndex;
    if (group >= 0 && static_cast<std::size_t>(group) < owner.parameterGroups.size())
        entry.groupName = owner.parameterGroups[group];
    return entry;
}

ObjectLayout DescribeLayout(ParamObj& object) {
    ObjectLayout layout;
    for (int i = 0; i < object.NumParams(); ++i)
        layout.parameters.push_back(DescribeParameter(i, object.params[i], object));
    layout.groups.assign(object.parameterGroups.begin(), object.parameterGroups.end());
    layout.curves.assign(object.gradients.begin(), object.gradients.end());
    for (int slot = 0; slot < object.NumSubPlugs(); ++slot) layout.slots.push_back(describeSlot(object, slot));
    return layout;
}

}  // namespace vqload
