#pragma once
// The edited scene written into the file's own text: only the values that changed are rewritten,
// where they stand; every other byte (key order, comments, spacing, the way numbers are written)
// stays as the user wrote it. A key the text lacks is added at the end of its object, a key the
// edited scene no longer has is taken out with its comma.
#include <string>

#include <nlohmann/json.hpp>

// text: the scene file's text, comments and all; edited: the scene it is to hold. file names the
// text in messages. Throws SceneError when the text is not a scene's JSON.
std::string PatchSceneText(const std::string& text, const nlohmann::ordered_json& edited, const std::string& file);
