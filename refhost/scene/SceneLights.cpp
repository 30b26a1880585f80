/*
 * Makes one host light per setup, picked by type, and lends the lights to light lists. Fill
 * empties the list first, then adds them in setup order as plain pointers; ownership stays here,
 * so a SceneLights must outlive the use of the lists it filled.
 */
#include "refhost/scene/SceneLights.h"

#include "standin/Lights.h"

namespace {
std::unique_ptr<Light> makeLight(const LightSetup& setup) {
    switch (setup.type) {
        case LightType::Sun: return std::make_unique<DirectionalLight>(setup.direction, setup.colour);
        case LightType::Point:
            return std::make_unique<PointLight>(setup.position, setup.colour, setup.referenceDistance);
        case LightType::Spot:
            return std::make_unique<SpotLight>(setup.position, setup.direction, setup.coneAngle, setup.colour,
                                               setup.referenceDistance);
    }
    return nullptr;
}
}  // namespace

SceneLights::SceneLights(const std::vector<LightSetup>& setups) {
    for (const LightSetup& setup : setups) lights.push_back(makeLight(setup));
}

void SceneLights::Fill(LightList& list) const {
    list.Clear();
    for (const auto& light : lights) list.Add(light.get());
}
