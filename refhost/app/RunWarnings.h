#pragma once
// Warnings of a prepared run, each a line on `err`; the render goes on. Values a user cannot mean
// and the plug-ins take without a word, and --set values that an animation track overrides.
#include <ostream>

#include "refhost/app/PrepareScene.h"

// A "Shading mode" other than 0 to 3 (which shades as 0 does); a "Lower altitude" at or above the
// "Higher altitude" of the same plug-in (an empty layer). Only constant values are judged.
void WarnOfUnmeantValues(std::ostream& err, const Scene& scene, Atmosphere* atmosphere);

// A --set of a camera or light field, or of a plug-in parameter, that a track of the scene's
// animation sets at every frame: the warning names both.
void WarnOfEditsTheAnimationOverrides(std::ostream& err, const PreparedScene& prepared);
