#pragma once
// Reading a scene file into a Scene, every part checked.
#include <string>
#include <vector>

#include "refhost/scene/Scene.h"
#include "refhost/scene/SceneEdits.h"

// Reads and checks a scene file, with the fields the command line sets written over it first;
// throws SceneError naming the file, field and line (or --set).
Scene LoadScene(const std::string& path, const std::vector<SceneEdit>& edits = {});
// The same from text already in memory (file names the source in messages).
Scene ParseScene(const std::string& text, const std::string& file, const std::vector<SceneEdit>& edits = {});
