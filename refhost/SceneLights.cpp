/*
 * Builds light objects from their specifications once and copies the camera's settings.
 * SceneLights keeps ownership and Fill hands out bare pointers, so it must outlive the use of any
 * list it filled.
 */
#include "refhost/SceneLights.h"

#include "standin/Lights.h"

namespace {
std::unique_ptr<Light> makeLight(const LightSpec& spec) {
    switch (spec.type) {
        case LightType::Sun: return std::make_unique<DirectionalLight>(spec.direction, spec.colour);
        case LightType::Point: return std::make_unique<PointLight>(spec.position, spec.colour, spec.referenceDistance);
        case LightType::Spot:
            return std::make_unique<SpotLight>(spec.position, spec.direction, spec.coneAngle, spec.colour,
                                               spec.referenceDistance);
    }
    // Reached only by a type that none of the cases names.
    return nullptr;
}
}  // namespace

SceneLights::SceneLights(const std::vector<LightSpec>& specs) {
    for (const LightSpec& spec : specs) lights.push_back(makeLight(spec));
}

void SceneLights::Fill(LightList& list) const {
    // Cleared first, so filling the same list for another frame doesn't double its lights.
    list.Clear();
    for (const auto& light : lights) list.Add(light.get());
}

void SetUpCamera(Camera& camera, const CameraSpec& spec) {
    camera.eye = spec.eye;
    camera.fieldOfView = spec.fieldOfView;
    camera.previewFieldOfView = spec.previewFieldOfView;
    camera.imageWidth = spec.width;
}
