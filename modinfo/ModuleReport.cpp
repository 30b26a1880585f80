/*
 * Writes a text listing of a module's plug-in types to a stream. InspectModule prints the module's
 * own answers and asks for a factory per index; InspectPlugType prints what the factory says,
 * creates one object, lists its layout if it is a parameter object, and deletes it. A missing
 * factory or object is noted in the listing and makes the final result 1, but the remaining types
 * are still listed.
 */
#include "modinfo/ModuleReport.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

#include "host/ExtremeHelper.h"

namespace {
// Factories are never released (their interface has no destructor): kept here for the life of
// the process, as a host keeps them.
void keepFactory(Plugin* factory) {
    // The vector is allocated and never deleted, so no static destructor drops the list at exit
    // and the factories stay reachable.
    static auto* kept = new std::vector<Plugin*>();
    kept->push_back(factory);
}

std::string hex(unsigned int v) {
    char text[16];
    // Eight digits, the prefix and the terminator take 11 of the 16 characters; 7 prints as
    // 0x00000007.
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// A null text gives (null) without quotes, which keeps it apart from an empty text, shown as a
// pair of quotes.
std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "(null)"; }

// The factory's text belongs to the caller: it is copied first, then released with delete[], which
// does nothing for null.
std::string takeTypeName(Plugin& factory) {
    char* text = factory.TypeName();
    std::string copy = quoted(text);
    delete[] text;
    return copy;
}

std::string formatColor(const Color& c) {
    return "(" + FormatNumber(c.red) + ", " + FormatNumber(c.green) + ", " + FormatNumber(c.blue) + ")";
}

// The plain overloads for Color and int win over this template, so describeTyped reaches it for
// double only. Without the int overload, 3 would be listed as 3.0.
template <class T>
std::string formatValue(const T& v) {
    return FormatNumber(v);
}
std::string formatValue(const Color& c) { return formatColor(c); }
std::string formatValue(int v) { return std::to_string(v); }

template <class T>
bool describeTyped(Param& param, std::string* value, std::string* range) {
    // The cast tests the parameter's real kind; on failure both texts keep what the caller put in
    // them.
    auto* typed = dynamic_cast<SParam<T>*>(&param);
    if (!typed) return false;
    *value = param.IsFunction() ? "function" : formatValue(typed->value);
    T lo, hi;
    // Limits equal to the extremes of T mean that the parameter sets no range of its own.
    ExtremeHelper::GetExtremes(&lo, &hi);
    *range = typed->minimum == lo && typed->maximum == hi
                 ? "any"
                 : "[" + formatValue(typed->minimum) + ", " + formatValue(typed->maximum) + "]";
    return true;
}

// A negative index means no group. An index past the end is printed without a name: with two
// groups, 1 gives the number and the quoted name, while 5 gives just the number.
std::string describeGroup(int groupIndex, const ParamObj& owner) {
    if (groupIndex < 0) return "-";
    std::string text = std::to_string(groupIndex);
    if (static_cast<std::size_t>(groupIndex) < owner.parameterGroups.size())
        text += " " + quoted(owner.parameterGroups[groupIndex].c_str());
    return text;
}

void printParams(ParamObj& object, std::ostream& out) {
    out << "    parameters: " << object.NumParams() << "\n";
    for (int i = 0; i < object.NumParams(); ++i) {
        Param* p = object.params[i];
        // Empty entries keep their line, so the printed numbers stay equal to the indexes in the
        // object's list.
        out << "      " << (p ? DescribeParam(i, *p, object) : "#" + std::to_string(i) + " (empty)") << "\n";
    }
}

void printGroups(const ParamObj& object, std::ostream& out) {
    out << "    groups: " << object.parameterGroups.size() << "\n";
    for (std::size_t i = 0; i < object.parameterGroups.size(); ++i)
        out << "      " << i << " " << quoted(object.parameterGroups[i].c_str()) << "\n";
}

void printCurves(const ParamObj& object, std::ostream& out) {
    out << "    curves: " << object.gradients.size() << "\n";
    for (std::size_t i = 0; i < object.gradients.size(); ++i) {
        const CurveHolder* c = object.gradients[i];
        out << "      " << i << " ";
        if (!c) {
            out << "(empty)\n";
            continue;
        }
        out << quoted(c->name.c_str()) << " kind " << c->kind << ", knots red/green/blue " << c->Channel(0).size()
            << "/" << c->Channel(1).size() << "/" << c->Channel(2).size() << "\n";
    }
}

// Each pair reads as object type, slash, family, for example 9999999/0x10000000; a slot that
// reports no pair gives "-".
std::string acceptedTypes(ParamObj& object, int slot) {
    std::vector<OTYPEFamilyPair> accepted;
    object.SubPlugType(slot, accepted);
    if (accepted.empty()) return "-";
    std::string text;
    for (const OTYPEFamilyPair& pair : accepted) {
        if (!text.empty()) text += ", ";
        text += std::to_string(pair.objectType) + "/" + hex(pair.family);
    }
    return text;
}

void printSubPlugs(ParamObj& object, std::ostream& out) {
    out << "    sub-plug slots: " << object.NumSubPlugs() << "\n";
    for (int slot = 0; slot < object.NumSubPlugs(); ++slot) {
        // The name list may be shorter than the number of slots; the surplus slots are listed with
        // an empty name.
        const std::string name =
            static_cast<std::size_t>(slot) < object.subPlugNames.size() ? object.subPlugNames[slot] : "";
        Plugged* plugged = object.subPlugs[slot];
        out << "      " << slot << " " << quoted(name.c_str()) << " widget " << object.SubPlugWidgetType(slot)
            << ", accepts " << acceptedTypes(object, slot) << ", holds "
            << (plugged ? quoted(plugged->TypeName()) : "nothing") << "\n";
    }
}
}  // namespace

std::string FormatNumber(double v) {
    char text[64];
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double, which fits easily in 64 characters. It adds no terminator, so the string is built
    // from the end pointer.
    const auto result = std::to_chars(text, text + sizeof text, v);
    std::string s(text, result.ptr);
    // Marks whole values as floating point: 3 becomes 3.0, while 0.25 and 1e+30 already show it.
    if (s.find_first_of(".ein") == std::string::npos) s += ".0";  // "i", "n": inf and nan
    return s;
}

std::string DescribeParam(int index, Param& param, const ParamObj& owner) {
    std::string value = "?", range = "?";
    // The chain stops at the first kind that fits; if none does, value and range both stay "?".
    describeTyped<double>(param, &value, &range) || describeTyped<int>(param, &value, &range) ||
        describeTyped<Color>(param, &value, &range);
    std::ostringstream line;
    line << "#" << index << " " << quoted(param.name.c_str()) << " " << param.KindName() << " default " << value
         << " range " << range << " group " << describeGroup(param.groupIndex, owner);
    return line.str();
}

void PrintObjectLayout(ParamObj& object, std::ostream& out) {
    printParams(object, out);
    printGroups(object, out);
    printCurves(object, out);
    printSubPlugs(object, out);
}

// Returns false only when the factory creates no object; an object without parameters still counts
// as answered.
bool InspectPlugType(int index, Plugin& factory, std::ostream& out) {
    out << "plug-in type " << index << "\n"
        << "  identifier: " << hex(factory.UniqueID()) << "\n"
        << "  object type: " << factory.ObjectType() << "\n"
        << "  family: " << hex(factory.ObjectTypeFamily()) << "\n"
        << "  factory type name: " << takeTypeName(factory) << "\n"
        << "  flags: " << factory.Flags() << "\n";
    Plugged* object = factory.Create();
    if (!object) {
        out << "  object: the factory created none\n";
        return false;
    }
    out << "  object type name: " << quoted(object->TypeName()) << "\n"
        << "  object identifier: " << hex(object->UniqueID()) << ", type " << object->ObjectType() << ", family "
        << hex(object->ObjectTypeFamily()) << "\n"
        << "  object name: " << quoted(object->Name()) << "\n";
    if (auto* withParams = dynamic_cast<ParamObj*>(object)) {
        PrintObjectLayout(*withParams, out);
    } else {
        out << "    (no parameters: not a parameter object)\n";
    }
    delete object;  // objects are destroyed through their virtual destructor
    return true;
}

int InspectModule(const ModuleEntryPoints& module, std::ostream& out) {
    out << "version: " << FormatNumber(module.version()) << "\n"
        << "about: " << quoted(module.aboutString()) << "\n";
    const int count = module.numPlugs();
    out << "plug-in types: " << count << "\n";
    bool allAnswered = true;
    // A count of zero or less skips the loop, and the module then passes with 0.
    for (int index = 0; index < count; ++index) {
        Plugin* factory = module.plugin(index);
        if (!factory) {
            out << "plug-in type " << index << ": no factory\n";
            allAnswered = false;
            continue;
        }
        keepFactory(factory);
        // The call must stand left of the &&: the other way round, one earlier failure would
        // short-circuit it and leave the later types unlisted.
        allAnswered = InspectPlugType(index, *factory, out) && allAnswered;
    }
    return allAnswered ? 0 : 1;
}
