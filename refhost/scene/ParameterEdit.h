#pragma once
// A plug-in parameter set from outside the scene file, as a user's edit: "[SLOT:]NAME=VALUE" from
// the command line's --set, or the slot, name and value the --serve page sends. One reading of the
// text and one lookup of the slot serve every way in.
#include <string>

#include "host/Atmosphere.h"
#include "host/ParamObj.h"
#include "refhost/scene/SceneError.h"

struct ParameterEdit {
    std::string assignment;  // as given ("[SLOT:]NAME=VALUE"), for messages: "--set ASSIGNMENT: ..."
    std::string slotText;    // the digits before ':'; empty: the atmosphere itself
    long long slot = -1;     // -1: the atmosphere itself; a number past every slot stays past them
    std::string name;        // "Name", "Group/Name" or "#index"
    std::string valueText;   // as in a scene file (JSON); anything that is not JSON is an expression

    SceneLocation Where() const;  // "--set ASSIGNMENT"
};

// Throws SceneError naming the assignment when it has no '='.
ParameterEdit ParseParameterEdit(const std::string& assignment);
// The edit the page makes: the same as "SLOT:NAME=VALUE" (slot -1: "NAME=VALUE").
ParameterEdit PageParameterEdit(int slot, const std::string& name, const std::string& valueText);

// The atmosphere (slot -1) or the sub-atmosphere in the slot; null when the slot holds none.
ParamObj* ObjectInSlot(ParamObj& atmosphere, long long slot);
// The same, failing at `where` with "slot SLOT holds no sub-atmosphere".
ParamObj& ObjectInSlot(ParamObj& atmosphere, long long slot, const SceneLocation& where);

// Resolves the name on the edit's object and assigns the value as AssignParameter does.
// Throws SceneError naming the assignment.
void ApplyParameterEdit(Atmosphere& atmosphere, const ParameterEdit& edit, double planetRadius);
