#include "validate/TestHost.h"

#include "host/Core.h"

namespace {
// A sun high in the sky of the eye's side of the planet, and a lamp a few kilometres up.
const Vec3d kTowardsSun(0.3, 0.4, 0.866);
const Color kSunColour(1.0, 0.95, 0.9);
const Color kLampColour(0.5, 0.5, 0.6);
constexpr double kLampAltitude = 3000;
constexpr double kEyeAltitude = 1500;
}  // namespace

TestHost::TestHost()
    : sun(kTowardsSun, kSunColour), lamp(Vec3d(0, 0, globalCore->PlanetRadius() + kLampAltitude), kLampColour) {
    camera.eye = Vec3d(0, 0, PlanetRadius() + kEyeAltitude);
    lights.Add(&sun);
    lights.Add(&lamp);
    context.camera = &camera;
    context.lights = &lights;
    context.point = camera.eye;
}

double TestHost::PlanetRadius() const { return globalCore->PlanetRadius(); }

void TestHost::SetRendering(bool rendering) { globalCore->isRendering = rendering ? 1 : 0; }
