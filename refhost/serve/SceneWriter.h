#pragma once
// The edited scene written back as a scene file: the file's own fields in their order, with the
// page's edits in place (comments are not kept: the scene is held as its JSON).
#include <string>

#include <nlohmann/json.hpp>

std::string SceneFileText(const nlohmann::ordered_json& document);

// Written under a temporary name beside the file and renamed into place, so that the file is
// never left half written. Throws std::runtime_error.
void WriteSceneFile(const std::string& path, const std::string& text);
