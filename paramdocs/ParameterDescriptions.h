#pragma once
// What each parameter, curve and slot of the module's plug-in types does, in a user's words, and
// in which unit: written once, in ParameterDescriptions.cpp, and shown by the inspector's
// parameter reference, by vq_render --list and by the live page. The module's own lists stay the
// only word on names, kinds, defaults, ranges and groups; this table only explains them.
#include <string>
#include <vector>

namespace vqdocs {

enum class Item { Parameter, Curve, Slot };

struct Description {
    const char* unit;  // "" for none (colours, switches, counts)
    const char* text;
};

// The description of the item at `index` of the plug-in type whose objects report typeName,
// when the table holds one for that index under that very name; null otherwise (a type the
// table does not know, or an item that moved or was renamed). One entry serves every slot.
const Description* FindDescription(const std::string& typeName, Item item, int index, const std::string& name);

// What the plug-in type is for, in a sentence or two; null for a type the table does not know.
const char* TypeSummary(const std::string& typeName);

// Where the table places an entry, so that a listing can tell which entries the module no
// longer has. index -1 (with an empty name) stands for every slot.
struct EntryPlace {
    Item item;
    int index;
    std::string name;
};
std::vector<EntryPlace> EntriesOf(const std::string& typeName);

}  // namespace vqdocs
