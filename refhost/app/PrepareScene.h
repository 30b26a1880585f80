#pragma once
// The scene of a run, prepared alike for every mode: read with the --set fields written over it,
// the command line's size and sampling applied, the atmosphere plugged from the loaded modules
// and the --set parameters applied to it, every step checked.
#include <string>
#include <vector>

#include "loader/ModuleSet.h"
#include "refhost/app/Options.h"
#include "refhost/scene/ParameterEdit.h"
#include "refhost/scene/Scene.h"
#include "refhost/scene/SceneAssembly.h"
#include "refhost/scene/SceneEdits.h"

struct PreparedScene {
    std::string text;  // the scene file as read
    std::vector<SceneEdit> sceneEdits;
    std::vector<ParameterEdit> parameterEdits;
    Scene scene;
    AtmospherePtr atmosphere;  // null: the scene has none
};

// Render: the --set parameters are applied to the atmosphere. Serve: the scene must be a still,
// and the parameters are left to the session, which keeps them in the scene it saves.
enum class SceneUse { Render, Serve };

// Throws SceneError for a fault of the scene or an edit, UsageError for one of the command line.
PreparedScene PrepareScene(const Options& options, const vqload::ModuleSet& modules, SceneUse use);

// The command line's size and sampling over the scene's; a crop must lie within the image
// (UsageError). Also for a scene read again after an edit on the --serve page.
void ApplySamplingOptions(const Options& options, Scene& scene);
