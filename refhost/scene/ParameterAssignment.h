#pragma once
// Setting a plug-in's host parameters from scene values, as a user's edits do: the value is
// written, then the object's Update is called with the parameter's index.
#include <string>

#include <nlohmann/json.hpp>

#include "host/ParamObj.h"
#include "refhost/scene/SceneError.h"

// The index of the parameter a scene names: "Name", "Group/Name" or "#index". Where parameters
// share a name, the plain name is the one outside every group and the others are qualified by
// their group ("Density" and "Shadows/Density"); a name shared only within groups must be
// qualified or given by index.
int ResolveParameter(const ParamObj& object, const std::string& key, const SceneLocation& where);

// A number, a switch (true/false), [r, g, b] or an expression string, checked against the
// parameter's kind and range.
void AssignParameter(ParamObj& object, int index, const nlohmann::json& value, const SceneLocation& where,
                     double planetRadius);

// Checks a constant (a number, or for colours also [r, g, b]) against the parameter's kind and
// range as AssignParameter does, without setting anything.
void CheckParameterValue(const ParamObj& object, int index, const nlohmann::json& value, const SceneLocation& where);

// The names of an object's parameters, for messages: "Name" or "Group/Name", comma-separated.
std::string ParameterNames(const ParamObj& object);
