#pragma once
// Scene fields set from the command line (--set camera.fieldOfView=30, --set lights[0].direction=[1,0,0]):
// written into the scene's JSON before it is read, so that they pass the same checks as the file.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct SceneEdit {
    std::string path;  // as given: camera.fieldOfView, lights[0].direction, atmosphere.parameters."Shadows/Density"
    nlohmann::json value;
};

// True when the name before '=' begins with one of the scene's sections (planet, camera, ...);
// other assignments name the atmosphere's parameters.
bool IsSceneEdit(const std::string& assignment);

// PATH=VALUE; VALUE is read as JSON, anything else is taken as a string (an expression).
// Throws SceneError naming the assignment.
SceneEdit ParseSceneEdit(const std::string& assignment);

// The --set assignments of a run, in their order: scene fields (parsed) apart from the
// atmosphere's parameters (as given), since the first are written before the scene is read and
// the others after its plug-ins are made.
struct CommandLineEdits {
    std::vector<SceneEdit> scene;
    std::vector<std::string> parameters;
};
CommandLineEdits SplitCommandLineEdits(const std::vector<std::string>& assignments);

// Writes each value at its path, creating the objects on the way; an array item may be one past
// the end (a new item). Returns each edit's path as messages write it. Throws SceneError naming
// the assignment.
std::vector<std::string> ApplySceneEdits(nlohmann::json& root, const std::vector<SceneEdit>& edits);
