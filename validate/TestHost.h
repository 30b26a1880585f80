#pragma once
// The host's side of a check: a planet, a camera, lights and an evaluation context, as the stand-in
// core gives them to plug-ins. Each thread that calls into a plug-in has a host of its own, since a
// light list's cursor is state.
#include "host/Camera.h"
#include "host/FunContext.h"
#include "host/Light.h"
#include "standin/Lights.h"

class TestHost {
public:
    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    FunContext* Context() { return &context; }
    double PlanetRadius() const;

    // The render flag of the core, which decides whether plug-ins prepare on their own.
    static void SetRendering(bool rendering);

    Camera camera;
    DirectionalLight sun;
    PointLight lamp;
    LightList lights;

private:
    FunContext context;
};
