#pragma once
// A scene as the scene file describes it: planet, camera, lights and the atmosphere's plug-ins.
// The plug-in parts keep their values as written; SceneAssembly applies them to the objects.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/Color.h"
#include "host/CurveHolder.h"
#include "host/Vec.h"
#include "refhost/image/Image.h"
#include "refhost/scene/Animation.h"
#include "refhost/scene/Expression.h"
#include "refhost/scene/SceneEdits.h"
#include "refhost/scene/SceneError.h"

// A colour that is a constant or an expression of the context.
struct ColourSource {
    Color constant;
    std::optional<Expression> expression;

    Color At(const FunContext& ctx) const { return expression ? expression->Colour(ctx) : constant; }
};

struct CameraSetup {
    Vec3d eye;
    Vec3d lookAt;
    Vec3d up{0, 0, 1};
    double fieldOfView = 0;         // radians, full horizontal angle
    double previewFieldOfView = 0;  // radians
    int width = 0;
    int height = 0;
};

enum class LightType { Sun, Point, Spot };

struct LightSetup {
    LightType type = LightType::Sun;
    Color colour{1, 1, 1};
    Vec3d direction;               // sun: towards the sun; spot: the way the spot points (unit vectors)
    Vec3d position;                // point and spot
    double referenceDistance = 0;  // point and spot: where the light arrives with its colour; 0: no falloff
    double coneAngle = 0;          // spot: half-angle of the beam, radians
};

struct ParameterSetting {
    std::string name;  // as written: a name, "Group/Name" or "#index"
    nlohmann::json value;
    SceneLocation where;
};

struct CurveSetting {
    std::string name;
    std::optional<CurveHolder::Knots> channels[3];  // red, green, blue; unset channels are kept
    SceneLocation where;
};

struct PlugSetup {
    std::string type;
    int slot = -1;  // for a sub-atmosphere: the slot of the parent
    std::vector<ParameterSetting> parameters;
    std::vector<CurveSetting> curves;
    std::vector<PlugSetup> subAtmospheres;
    SceneLocation where;
};

enum class FilterKind { Box, Gaussian, Mitchell };
constexpr int kMaxSamplesPerPixel = 1024;

// Eye rays per pixel and how they are filtered into pixels (the scene's "sampling", or the command line).
struct SamplingSetup {
    int samplesPerPixel = 1;
    FilterKind filter = FilterKind::Box;
    std::uint64_t seed = 0;
    std::optional<PixelWindow> crop;  // from the command line only: render these pixels, the rest black
    int tileSide = 0;                 // of the live page's coarse pass only; 0: the renderer's tiles
};

struct Scene {
    std::string file;
    double planetRadius = 6371000;
    ColourSource ground;
    Color ambient;  // added to the host-shaded ground, times the ground colour
    Color background;
    CameraSetup camera;
    SamplingSetup sampling;
    std::vector<LightSetup> lights;
    std::optional<PlugSetup> atmosphere;
    std::optional<Animation> animation;
};
