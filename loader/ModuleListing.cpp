/*
 * Writes a module's listing from the top down: InspectModule asks for each factory,
 * InspectPlugType has it create an object, and PrintObjectLayout prints what DescribeLayout finds
 * in that object. A missing factory or object is noted in the text and makes the final result 1,
 * but the remaining types are still listed. Factories are kept, whereas each created object is
 * deleted once printed.
 */
#include "loader/ModuleListing.h"

#include <sstream>
#include <vector>

#include "loader/ListingText.h"
#include "loader/ObjectLayout.h"

namespace vqload {
namespace {
// Factories are never released (their interface has no destructor): kept here for the life of
// the process, as a host keeps them.
void keepFactory(Plugin* factory) {
    // The vector is allocated and never deleted, so no destructor runs on it at exit and the
    // factories stay reachable until the process ends.
    static auto* kept = new std::vector<Plugin*>();
    kept->push_back(factory);
}

// A negative index means no group and gives "-". Group 2 gives 2 "Light" if its name is Light, and
// just 2 when no name was found.
std::string describeGroup(const ParameterEntry& entry) {
    const int group = entry.param->groupIndex;
    if (group < 0) return "-";
    return std::to_string(group) + (entry.groupName ? " " + Quoted(*entry.groupName) : "");
}

std::string parameterLine(const ParameterEntry& entry) {
    // An empty slot must be answered first, since the rest of the line and describeGroup read
    // through entry.param.
    if (!entry.param) return "#" + std::to_string(entry.index) + " (empty)";
    std::ostringstream line;
    line << "#" << entry.index << " " << Quoted(entry.param->name) << " " << entry.param->KindName() << " default "
         << entry.value << " range " << entry.range << " group " << describeGroup(entry);
    return line.str();
}

void printParams(const ObjectLayout& layout, std::ostream& out) {
    out << "    parameters: " << layout.parameters.size() << "\n";
    for (const ParameterEntry& entry : layout.parameters) out << "      " << parameterLine(entry) << "\n";
}

void printGroups(const ObjectLayout& layout, std::ostream& out) {
    out << "    groups: " << layout.groups.size() << "\n";
    for (std::size_t i = 0; i < layout.groups.size(); ++i)
        out << "      " << i << " " << Quoted(layout.groups[i]) << "\n";
}

void printCurves(const ObjectLayout& layout, std::ostream& out) {
    out << "    curves: " << layout.curves.size() << "\n";
    for (std::size_t i = 0; i < layout.curves.size(); ++i) {
        const CurveHolder* c = layout.curves[i];
        out << "      " << i << " ";
        // An empty curve keeps its line, so the printed numbers remain the object's own curve
        // indices.
        if (!c) {
            out << "(empty)\n";
            continue;
        }
        out << Quoted(c->name) << " kind " << c->kind << ", knots red/green/blue " << c->Channel(0).size() << "/"
            << c->Channel(1).size() << "/" << c->Channel(2).size() << "\n";
    }
}

// Each accepted pair is written as type/family, so type 3 with family 0x07100001 reads
// 3/0x07100001; a slot with no pairs gives "-".
std::string acceptedTypes(const SlotEntry& slot) {
    if (slot.accepts.empty()) return "-";
    std::string text;
    for (const OTYPEFamilyPair& pair : slot.accepts)
        text += (text.empty() ? "" : ", ") + std::to_string(pair.objectType) + "/" + Hex(pair.family);
    return text;
}

void printSubPlugs(const ObjectLayout& layout, std::ostream& out) {
    out << "    sub-plug slots: " << layout.slots.size() << "\n";
    for (const SlotEntry& slot : layout.slots)
        out << "      " << slot.index << " " << Quoted(slot.name) << " widget " << slot.widget << ", accepts "
            << acceptedTypes(slot) << ", holds " << (slot.holds ? Quoted(slot.holds->TypeName()) : "nothing") << "\n";
}

// The factory's TypeName hands over an array that the caller must free, so the text is copied
// before delete[]. A null name becomes "(null)", and delete[] on null does nothing.
std::string takeQuotedTypeName(Plugin& factory) {
    char* text = factory.TypeName();
    std::string copy = Quoted(text);
    delete[] text;
    return copy;
}
}  // namespace

std::string DescribeParam(int index, Param& param, const ParamObj& owner) {
    return parameterLine(DescribeParameter(index, &param, owner));
}

void PrintObjectLayout(ParamObj& object, std::ostream& out) {
    // The layout refers to parameters, curves and held objects by pointer, so it is printed while
    // the object is still alive.
    const ObjectLayout layout = DescribeLayout(object);
    printParams(layout, out);
    printGroups(layout, out);
    printCurves(layout, out);
    printSubPlugs(layout, out);
}

// The factory's own details go out before Create is called, so they appear in the listing even if
// no object comes back.
bool InspectPlugType(int index, Plugin& factory, std::ostream& out) {
    out << "plug-in type " << index << "\n"
        << "  identifier: " << Hex(factory.UniqueID()) << "\n"
        << "  object type: " << factory.ObjectType() << "\n"
        << "  family: " << Hex(factory.ObjectTypeFamily()) << "\n"
        << "  factory type name: " << takeQuotedTypeName(factory) << "\n"
        << "  flags: " << factory.Flags() << "\n";
    Plugged* object = factory.Create();
    if (!object) {
        out << "  object: the factory created none\n";
        return false;
    }
    out << "  object type name: " << Quoted(object->TypeName()) << "\n"
        << "  object identifier: " << Hex(object->UniqueID()) << ", type " << object->ObjectType() << ", family "
        << Hex(object->ObjectTypeFamily()) << "\n"
        << "  object name: " << Quoted(object->Name()) << "\n";
    // An object without parameters is a valid answer: it gets a note in place of the layout, and
    // the result is still true.
    if (auto* withParams = dynamic_cast<ParamObj*>(object)) {
        PrintObjectLayout(*withParams, out);
    } else {
        out << "    (no parameters: not a parameter object)\n";
    }
    delete object;  // objects are destroyed through their virtual destructor
    return true;
}

// A count of zero or less lists no types and returns 0.
int InspectModule(const ModuleExports& module, std::ostream& out) {
    out << "version: " << FormatNumber(module.version()) << "\n"
        << "about: " << Quoted(module.aboutString()) << "\n";
    const int count = module.numPlugs();
    out << "plug-in types: " << count << "\n";
    bool allAnswered = true;
    for (int index = 0; index < count; ++index) {
        Plugin* factory = module.plugin(index);
        if (!factory) {
            out << "plug-in type " << index << ": no factory\n";
            allAnswered = false;
            continue;
        }
        keepFactory(factory);
        // The call stands to the left of && so that it runs even after an earlier type has failed;
        // the other way round, short-circuiting would leave the later types out of the listing.
        allAnswered = InspectPlugType(index, *factory, out) && allAnswered;
    }
    return allAnswered ? 0 : 1;
}

}  // namespace vqload
