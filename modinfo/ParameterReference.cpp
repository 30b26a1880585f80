/*
 * Writes a Markdown section for each plug-in type by creating one object, reading its layout and
 * joining each parameter, curve and slot with its hand-written description. The comparison runs
 * both ways: the print functions look up a description for what the module lists, and
 * checkTableAgainst then goes through the table's entries for that type. Both report to the
 * problems stream and clear the complete flag in a shared Checked, which printType and
 * PrintParameterReference turn into the exit result. Missing descriptions do not stop the output;
 * the row is printed with a placeholder.
 */
#include "modinfo/ParameterReference.h"

#include <string>
#include <vector>

#include "host/Plugin.h"
#include "loader/ListingText.h"
#include "loader/ObjectLayout.h"
#include "paramdocs/ParameterDescriptions.h"

namespace vqinspect {
namespace {

using vqdocs::Item;

constexpr int kSwitchDisplayKind = 3;
constexpr const char* kMissing = "(no description)";

// Factories are never released (their interface has no destructor): kept for the process.
void keepFactory(Plugin* factory) {
    // Allocated with new and never deleted, so no destructor runs on the list at process exit and
    // the factories stay reachable until then.
    static auto* kept = new std::vector<Plugin*>();
    kept->push_back(factory);
}

// A table cell: the text on one line, without the column separator.
std::string cell(const std::string& text) {
    // A bare separator would end the cell early, so "a|b" is written as "a\|b". Empty text becomes
    // "-", which keeps the cell visible.
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out.empty() ? "-" : out;
}

// State shared by the print functions for one plug-in type. It holds references only, so the type
// name and the stream must outlive it; complete starts true and is only ever cleared.
struct Checked {
    const std::string& type;
    std::ostream& problems;
    bool complete = true;

    const vqdocs::Description* find(Item item, int index, const std::string& name, const char* what) {
        // The lookup takes index and name together, so the table has to follow when an item is
        // moved or renamed in the module. A null result is passed on, and callers must test it
        // before reading unit or text.
        const vqdocs::Description* d = vqdocs::FindDescription(type, item, index, name);
        if (!d) {
            problems << "\"" << type << "\" " << what << " #" << index << " \"" << name
                     << "\": no description in paramdocs/ParameterDescriptions.cpp\n";
            complete = false;
        }
        return d;
    }
};

std::string kindOf(const Param& p) {
    const std::string kind = p.KindName();
    return p.displayKind == kSwitchDisplayKind ? kind + " (switch: 0 off, else on)" : kind;
}

// A negative groupIndex means no group and gives "-". Index 2 with the name "Fog" gives "2 Fog";
// an index that matches none of the object's groups gives the bare number "2".
std::string groupOf(const vqload::ParameterEntry& entry) {
    if (entry.param->groupIndex < 0) return "-";
    return std::to_string(entry.param->groupIndex) + (entry.groupName ? " " + *entry.groupName : "");
}

void printParameters(const vqload::ObjectLayout& layout, Checked& checked, std::ostream& out) {
    if (layout.parameters.empty()) return;
    out << "| # | Name | Group | Kind | Default | Range | Unit | What it does |\n"
        << "|---|---|---|---|---|---|---|---|\n";
    for (const vqload::ParameterEntry& entry : layout.parameters) {
        // An empty entry still gets a row, so the printed numbers keep matching the module's
        // indices. It has to be skipped before the lookup, which reads the parameter's name.
        if (!entry.param) {
            out << "| " << entry.index << " | (empty) | | | | | | |\n";
            continue;
        }
        const vqdocs::Description* d = checked.find(Item::Parameter, entry.index, entry.param->name, "parameter");
        out << "| " << entry.index << " | " << cell(entry.param->name) << " | " << cell(groupOf(entry)) << " | "
            << cell(kindOf(*entry.param)) << " | " << cell(entry.value) << " | " << cell(entry.range) << " | "
            << cell(d ? d->unit : "") << " | " << cell(d ? d->text : kMissing) << " |\n";
    }
    out << "\n";
}

void printGroups(const vqload::ObjectLayout& layout, std::ostream& out) {
    if (layout.groups.empty()) return;
    out << "Groups, in the module's order:";
    // This is running text, not a table row, so the names are quoted and do not go through cell().
    for (std::size_t i = 0; i < layout.groups.size(); ++i)
        out << (i ? ", " : " ") << i << " \"" << layout.groups[i] << "\"";
    out << ". A parameter of a group is named \"Group/Name\" where its name repeats.\n\n";
}

void printCurves(const vqload::ObjectLayout& layout, Checked& checked, std::ostream& out) {
    if (layout.curves.empty()) return;
    out << "| Curve | Name | Knots (red/green/blue) | Unit | What it does |\n|---|---|---|---|---|\n";
    for (std::size_t i = 0; i < layout.curves.size(); ++i) {
        const CurveHolder* c = layout.curves[i];
        const int index = static_cast<int>(i);
        // As with parameters, a null curve keeps its row and its index but needs no description.
        if (!c) {
            out << "| " << index << " | (empty) | | | |\n";
            continue;
        }
        const vqdocs::Description* d = checked.find(Item::Curve, index, c->name, "curve");
        out << "| " << index << " | " << cell(c->name) << " | " << c->Channel(0).size() << "/" << c->Channel(1).size()
            << "/" << c->Channel(2).size() << " | " << cell(d ? d->unit : "") << " | " << cell(d ? d->text : kMissing)
            << " |\n";
    }
    out << "\n";
}

std::string accepted(const vqload::SlotEntry& slot) {
    std::string text;
    // Pairs are joined by ", ". A slot that lists none returns empty text, which cell() shows as
    // "-".
    for (const OTYPEFamilyPair& pair : slot.accepts)
        text += (text.empty() ? "" : ", ") + std::string("object type ") + std::to_string(pair.objectType) +
                ", family " + vqload::Hex(pair.family);
    return text;
}

void printSlots(const vqload::ObjectLayout& layout, Checked& checked, std::ostream& out) {
    if (layout.slots.empty()) return;
    out << "| Slot | Name | Accepts | What it does |\n|---|---|---|---|\n";
    for (const vqload::SlotEntry& slot : layout.slots) {
        const vqdocs::Description* d = checked.find(Item::Slot, slot.index, slot.name, "slot");
        out << "| " << slot.index << " | " << cell(slot.name) << " | " << cell(accepted(slot)) << " | "
            << cell(d ? d->text : kMissing) << " |\n";
    }
    out << "\n";
}

// Entries of the table that name an item the module does not have (under that index and name).
void checkTableAgainst(const vqload::ObjectLayout& layout, Checked& checked) {
    // The reverse direction: an entry left behind after an item was removed, renamed or moved
    // would never be asked for by the print functions.
    for (const vqdocs::EntryPlace& place : vqdocs::EntriesOf(checked.type)) {
        bool found = false;
        if (place.item == Item::Parameter) {
            for (const vqload::ParameterEntry& e : layout.parameters)
                found = found || (e.param && e.index == place.index && place.name == e.param->name);
        } else if (place.item == Item::Curve) {
            const auto i = static_cast<std::size_t>(place.index);
            // The sign test guards the lookup: a negative index cast to size_t becomes a huge
            // value. The null test covers empty curve entries.
            found = place.index >= 0 && i < layout.curves.size() && layout.curves[i] &&
                    place.name == layout.curves[i]->name;
        } else {
            found = !layout.slots.empty();
        }
        if (found) continue;
        checked.problems << "\"" << checked.type << "\": paramdocs/ParameterDescriptions.cpp describes #" << place.index
                         << " \"" << place.name << "\", which the module does not list there\n";
        checked.complete = false;
    }
}

bool printType(Plugin& factory, std::ostream& out, std::ostream& problems) {
    Plugged* object = factory.Create();
    // The cast of a null object is null too, so a failed creation and an object without parameters
    // take the same way out; deleting null does nothing.
    auto* withParams = dynamic_cast<ParamObj*>(object);
    if (!withParams) {
        delete object;
        return false;
    }
    const std::string type = object->TypeName();
    Checked checked{type, problems};
    out << "### \"" << type << "\"\n\n";
    const char* summary = vqdocs::TypeSummary(type);
    if (summary)
        out << summary << "\n\n";
    else
        problems << "\"" << type << "\": no summary in paramdocs/ParameterDescriptions.cpp\n";
    // The layout holds pointers to the object's parameters and curves, so the object may be
    // deleted only after the last function that reads the layout.
    const vqload::ObjectLayout layout = vqload::DescribeLayout(*withParams);
    printParameters(layout, checked, out);
    printGroups(layout, out);
    printCurves(layout, checked, out);
    printSlots(layout, checked, out);
    checkTableAgainst(layout, checked);
    delete object;  // objects are destroyed through their virtual destructor
    // A missing summary does not clear checked.complete, so it is tested separately here.
    return checked.complete && summary;
}

}  // namespace

int PrintParameterReference(const vqload::ModuleExports& module, std::ostream& out, std::ostream& problems) {
    bool complete = true;
    for (int index = 0; index < module.numPlugs(); ++index) {
        Plugin* factory = module.plugin(index);
        if (!factory) {
            problems << "plug-in type " << index << ": no factory\n";
            complete = false;
            continue;
        }
        keepFactory(factory);
        // printType stands left of && on purpose: with complete first, one failed type would
        // short-circuit the call and leave the remaining types out of the reference.
        complete = printType(*factory, out, problems) && complete;
    }
    return complete ? 0 : 1;
}

}  // namespace vqinspect
