#pragma once
// The smallest host a fog test needs: a captured debug log, a camera, a light list with lights
// the test owns, a context pointing at them, and the Core's render flag set for the test's span.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/CapturedLog.h"
#include "common/RenderFlag.h"
#include "fog/AVolumetricFog.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/FunContext.h"
#include "host/Light.h"
#include "standin/HostData.h"
#include "standin/Lights.h"

// A light that answers whatever the test tells it to.
class ProbeLight : public Light {
public:
    ProbeLight(int kind_, Vec4d homogeneous_, Color colour_, Vec3d travel_ = Vec3d(0, 0, -1))
        : kind(kind_), homogeneous(homogeneous_), colour(colour_), travel(travel_) {}
    int LightKind() override { return kind; }
    void Illuminate(Color* c, FunContext* ctx, Vec3d* direction, int) override {
        *c = colour;
        *direction = travel;
        if (ctx) litPoints.push_back(ctx->point);
    }
    Vec3d Position() override { return Vec3d(homogeneous.x, homogeneous.y, homogeneous.z); }
    Vec4d HomogeneousPosition() override { return homogeneous; }

    int kind;
    Vec4d homogeneous;
    Color colour;
    Vec3d travel;
    std::vector<Vec3d> litPoints;
};

struct TestScene {
    explicit TestScene(const Vec3d& eye) {
        camera.eye = eye;
        ctx.camera = &camera;
        ctx.lights = &lights;
    }
    template <class L, class... Args>
    L& Add(Args&&... args) {
        auto light = std::make_unique<L>(std::forward<Args>(args)...);
        L& ref = *light;
        lights.Add(light.get());
        owned.push_back(std::move(light));
        return ref;
    }

    Camera camera;
    LightList lights;
    FunContext ctx;
    std::vector<std::unique_ptr<Light>> owned;
};

inline double PlanetR() { return globalCore->PlanetRadius(); }

// Writes a parameter as the host's editor does and tells the fog.
inline void SetParam(AVolumetricFog& fog, int index, double value) {
    fog.params[index]->Set(value, globalCore->editContext);
    fog.Update(index, globalCore->editContext);
}
inline void SetParam(AVolumetricFog& fog, int index, const Color& value) {
    fog.params[index]->Set(value, globalCore->editContext);
    fog.Update(index, globalCore->editContext);
}

inline std::uint64_t TotalEvaluations(const AVolumetricFog& fog) {
    std::uint64_t n = 0;
    for (const Param* p : fog.params) n += HostData(*p).evaluations;
    return n;
}

// A medium of the same absorbance, re-emission and emission everywhere, lit without shadows.
inline void MakeHomogeneous(AVolumetricFog& fog, double density, const Color& absorbance, const Color& reemission,
                            const Color& emission) {
    SetParam(fog, AVolumetricFog::kDensity, density);
    SetParam(fog, AVolumetricFog::kAbsorbance, absorbance);
    SetParam(fog, AVolumetricFog::kReemission, reemission);
    SetParam(fog, AVolumetricFog::kEmission, emission);
    SetParam(fog, AVolumetricFog::kShadingMode, 0.0);
}

#define EXPECT_COLOR_NEAR(actual, expected, tolerance)           \
    do {                                                         \
        const Color a_ = (actual), e_ = (expected);              \
        EXPECT_NEAR(a_.red, e_.red, (tolerance)) << "red";       \
        EXPECT_NEAR(a_.green, e_.green, (tolerance)) << "green"; \
        EXPECT_NEAR(a_.blue, e_.blue, (tolerance)) << "blue";    \
    } while (0)
