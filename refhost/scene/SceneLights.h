#pragma once
// The scene's lights as host lights.
#include <memory>
#include <vector>

#include "host/Light.h"
#include "refhost/scene/Scene.h"

class SceneLights {
public:
    explicit SceneLights(const std::vector<LightSetup>& setups);

    // A light list of its own for each user: the list's cursor is state, so threads never share one.
    void Fill(LightList& list) const;

private:
    std::vector<std::unique_ptr<Light>> lights;
};
