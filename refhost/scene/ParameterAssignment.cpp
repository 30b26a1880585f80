/*
 * Turns a key and a JSON value from a scene into a parameter index and a typed write on a plug-in
 * object. Callers resolve the key first and pass the index on to be checked or assigned; neither
 * of those steps tests the index again. Constants are checked against kind and range, strings
 * become expression functions, and a write ends with the object's Update. Assigning reads
 * globalCore's edit context, so globalCore must be set by then. Errors leave through
 * SceneLocation's Fail, and the code after a Fail relies on its not returning.
 */
#include "refhost/scene/ParameterAssignment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/Core.h"
#include "loader/ListingText.h"
#include "refhost/scene/Expression.h"
#include "refhost/scene/SceneValues.h"

using nlohmann::json;

namespace {

// A group index outside the list, such as -1, gives an empty string, which callers read as "in no
// group".
std::string groupName(const ParamObj& object, int group) {
    if (group < 0 || group >= static_cast<int>(object.parameterGroups.size())) return {};
    return object.parameterGroups[group];
}

std::string qualifiedName(const ParamObj& object, int index) {
    const Param& p = *object.params[index];
    std::string group = groupName(object, p.groupIndex);
    return group.empty() ? p.name : group + "/" + p.name;
}

// A null group accepts a match in any group, while a pointer to an empty string accepts only
// ungrouped parameters, so the key "/Density" finds a Density outside every group. Null entries in
// the list are skipped.
std::vector<int> parametersNamed(const ParamObj& object, const std::string& name, const std::string* group) {
    std::vector<int> found;
    for (int i = 0; i < object.NumParams(); ++i) {
        const Param* p = object.params[i];
        if (!p || p->name != name) continue;
        if (group && groupName(object, p->groupIndex) != *group) continue;
        found.push_back(i);
    }
    return found;
}

int byIndex(const ParamObj& object, const std::string& digits, const SceneLocation& where) {
    char* end = nullptr;
    long index = std::strtol(digits.c_str(), &end, 10);
    // Tested first, because the message below would otherwise offer "#0" to "#-1".
    if (object.NumParams() == 0) where.Fail("no parameter with that index: the plug-in has no parameters");
    // The empty text needs its own test: strtol returns 0 for it with end at the terminator, so a
    // bare "#" would pass as index 0. The test of *end rejects trailing characters, as in "3x".
    if (digits.empty() || *end != '\0' || index < 0 || index >= object.NumParams() || !object.params[index])
        where.Fail("no parameter with that index; expected \"#0\" to \"#" + std::to_string(object.NumParams() - 1) +
                   "\"");
    return static_cast<int>(index);
}

// Offers a spelling for each candidate: "Group/Name" for a grouped parameter, but the index for an
// ungrouped one, whose plain name is what was ambiguous. With 2 and 4 ungrouped and 5 in Shadows
// this gives "#2" or "#4" or "Shadows/Density".
std::string ambiguity(const ParamObj& object, const std::vector<int>& found) {
    std::string choices;
    for (int i : found) {
        std::string name = qualifiedName(object, i);
        bool grouped = name != object.params[i]->name;
        choices += (choices.empty() ? "" : " or ") + (grouped ? "\"" + name + "\"" : "\"#" + std::to_string(i) + "\"");
    }
    return choices;
}

// Affects only the wording of messages; true and false are accepted for any int parameter.
bool isSwitch(const Param& p) { return p.displayKind == 3; }

template <class T>
const SParam<T>* typed(const Param& p) {
    return dynamic_cast<const SParam<T>*>(&p);
}

// Both ends of the range are allowed. A parameter that is neither an SParam of double nor of int
// has no range here and passes.
void checkRange(const Param& p, double value, const SceneLocation& where) {
    double lo = 0, hi = 0;
    if (const auto* d = typed<double>(p)) {
        lo = d->minimum;
        hi = d->maximum;
    } else if (const auto* i = typed<int>(p)) {
        lo = i->minimum;
        hi = i->maximum;
    } else
        return;
    if (value < lo || value > hi)
        where.Fail("the value " + FormatMessageNumber(value) + " is out of the parameter's range; expected " +
                   FormatMessageNumber(lo) + " to " + FormatMessageNumber(hi));
}

std::string expectedFor(const Param& p) {
    std::string kind = p.KindName();
    if (kind == "color") return "a colour: a number (grey), [red, green, blue] or an expression string";
    if (kind == "int")
        return isSwitch(p) ? "a switch: true, false, 0, 1 or an expression string"
                           : "a whole number or an expression string";
    return "a number or an expression string";
}

void assignConstant(Param& p, const json& value, const SceneLocation& where) {
    FunContext* edit = globalCore->editContext;
    std::string kind = p.KindName();
    if (kind == "color") {
        p.Set(ReadColour(value, where), edit);
        return;
    }
    // A boolean becomes 1 or 0 before the range check, so a switch is held to its minimum and
    // maximum like any other int.
    double number = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : ReadNumber(value, where);
    checkRange(p, number, where);
    if (kind == "int") {
        // Fractions are refused, not rounded: 2.5 fails here. For an SParam<int> the range check
        // above has already kept the number within int limits, so the cast below cannot overflow.
        if (number != std::floor(number))
            where.Fail("the value " + FormatMessageNumber(number) + " is not whole; expected " + expectedFor(p));
        p.Set(static_cast<int>(number), edit);
    } else {
        p.Set(number, edit);
    }
}

// The count given to ReadExpression is the number of components the parameter takes: 3 for a
// colour, 1 for anything else.
void assignExpression(Param& p, const std::string& text, const SceneLocation& where, double planetRadius) {
    if (std::string(p.KindName()) == "color")
        p.SetColorFunction(ColorExpressionFunction{ReadExpression(text, 3, where, planetRadius)});
    else
        p.SetFunction(ScalarExpressionFunction{ReadExpression(text, 1, where, planetRadius)});
}

}  // namespace

std::string ParameterNames(const ParamObj& object) {
    std::vector<std::string> names;
    for (int i = 0; i < object.NumParams(); ++i)
        if (object.params[i]) names.push_back(qualifiedName(object, i));
    return vqload::QuotedList(names, "(none)");
}

// Tries "#index" first, then the whole key as a plain name, and only then splits it at the first
// slash. A parameter whose own name contains a slash is therefore found before a grouped one:
// "Shadows/Density" is read as Density in Shadows only if no parameter bears the full name.
int ResolveParameter(const ParamObj& object, const std::string& key, const SceneLocation& where) {
    if (!key.empty() && key[0] == '#') return byIndex(object, key.substr(1), where);
    std::vector<int> found = parametersNamed(object, key, nullptr);
    std::size_t slash = key.find('/');
    if (found.empty() && slash != std::string::npos) {
        std::string group = key.substr(0, slash);
        found = parametersNamed(object, key.substr(slash + 1), &group);
    }
    // A name shared with grouped parameters names the one outside every group: the others are
    // written with their group, as the listing shows them ("Density" and "Shadows/Density").
    if (found.size() > 1 && slash == std::string::npos) {
        std::vector<int> ungrouped;
        for (int i : found)
            if (groupName(object, object.params[i]->groupIndex).empty()) ungrouped.push_back(i);
        // Two or more ungrouped matches, or none, leave the name ambiguous, and the last Fail
        // lists the choices.
        if (ungrouped.size() == 1) return ungrouped[0];
    }
    if (found.size() == 1) return found[0];
    if (found.empty())
        where.Fail("no parameter of that name; expected one of " + ParameterNames(object) + ", or \"#index\"");
    where.Fail("several parameters have that name; expected " + ambiguity(object, found));
}

// Stricter than AssignParameter: strings are refused for parameters other than colours, and
// booleans even for an int. The index must come from ResolveParameter, since the entry is
// dereferenced without a null test.
void CheckParameterValue(const ParamObj& object, int index, const json& value, const SceneLocation& where) {
    const Param& p = *object.params[index];
    const std::string kind = p.KindName();
    if (kind == "color") {
        // Called only for its checks; the colour it returns is dropped.
        ReadColour(value, where);
        return;
    }
    if (!value.is_number()) where.Fail("found " + std::string(value.type_name()) + "; expected " + expectedFor(p));
    const double number = ReadNumber(value, where);
    checkRange(p, number, where);
    if (kind == "int" && number != std::floor(number))
        where.Fail("the value " + FormatMessageNumber(number) + " is not whole; expected " + expectedFor(p));
}

void AssignParameter(ParamObj& object, int index, const json& value, const SceneLocation& where, double planetRadius) {
    Param& p = *object.params[index];
    std::string kind = p.KindName();
    bool colourArray = value.is_array() && kind == "color";
    // Numbers and strings suit every kind, arrays only colours, and booleans only ints.
    bool ok = value.is_number() || value.is_string() || colourArray || (value.is_boolean() && kind == "int");
    if (!ok) where.Fail("found " + std::string(value.type_name()) + "; expected " + expectedFor(p));

    // One string among the elements is enough to make an array an expression, so [0.2, "x", 1]
    // must not go the constant way.
    bool hasText = value.is_string() || (colourArray && std::any_of(value.begin(), value.end(),
                                                                    [](const json& v) { return v.is_string(); }));
    if (!hasText) {
        assignConstant(p, value, where);
    } else if (value.is_string()) {
        assignExpression(p, value.get<std::string>(), where, planetRadius);
    } else {
        // An array mixing numbers and text becomes one colour expression. The dereference below
        // relies on ReadColourSource filling in the expression whenever an element is text.
        ColourSource colour = ReadColourSource(value, where, planetRadius);
        p.SetColorFunction(ColorExpressionFunction{*colour.expression});
    }
    // Update comes after the write so that the object sees the new value. A value that failed a
    // check above has thrown before anything was set, and Update is then not called.
    object.Update(index, globalCore->editContext);
}
