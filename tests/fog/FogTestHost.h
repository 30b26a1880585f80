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

#include "common/DebugLogPath.h"
#include "fog/AVolumetricFog.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/FunContext.h"
#include "host/Light.h"
#include "standin/Lights.h"

// Points the debug log at a file of the test's own and reads its entries back.
class LogCapture {
public:
    LogCapture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string label = info ? std::string(info->test_suite_name()) + "_" + info->name() : "outside";
        for (char& c : label)
            if (c == '/') c = '_';
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path = (std::filesystem::temp_directory_path() / ("vq_fog_test_" + label + "_" + std::to_string(stamp) + ".log"))
                   .string();
        std::remove(path.c_str());
        SetDebugLogPath(path);
    }
    ~LogCapture() {
        SetDebugLogPath("");
        std::remove(path.c_str());
    }
    std::string Text() const {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Each entry is " message\n\n"; the messages without their frame.
    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        const std::string text = Text();
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\n\n", at);
            if (end == std::string::npos) break;
            entries.push_back(text.substr(at + 1, end - at - 1));
            at = end + 2;
        }
        return entries;
    }
    int Count(const std::string& message) const {
        int n = 0;
        for (const std::string& e : Entries()) n += e == message;
        return n;
    }
    int CountStartingWith(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : Entries()) n += e.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    void Clear() const { std::ofstream(path, std::ios::trunc); }

    std::string path;
};

// Sets the Core's render flag for a scope.
class RenderFlag {
public:
    explicit RenderFlag(unsigned char rendering) : saved(globalCore->isRendering) {
        globalCore->isRendering = rendering;
    }
    ~RenderFlag() { globalCore->isRendering = saved; }

private:
    unsigned char saved;
};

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
    for (const Param* p : fog.params) n += p->evaluations;
    return n;
}

// A medium of the same absorbance, re-emission and emission everywhere, lit without shadows.
inline void MakeHomogeneous(AVolumetricFog& fog, double density, const Color& absorbance,
                            const Color& reemission, const Color& emission) {
    SetParam(fog, AVolumetricFog::kDensity, density);
    SetParam(fog, AVolumetricFog::kAbsorbance, absorbance);
    SetParam(fog, AVolumetricFog::kReemission, reemission);
    SetParam(fog, AVolumetricFog::kEmission, emission);
    SetParam(fog, AVolumetricFog::kShadingMode, 0.0);
}

#define EXPECT_COLOR_NEAR(actual, expected, tolerance)                 \
    do {                                                               \
        const Color a_ = (actual), e_ = (expected);                    \
        EXPECT_NEAR(a_.red, e_.red, (tolerance)) << "red";             \
        EXPECT_NEAR(a_.green, e_.green, (tolerance)) << "green";       \
        EXPECT_NEAR(a_.blue, e_.blue, (tolerance)) << "blue";          \
    } while (0)
