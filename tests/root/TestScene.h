#pragma once
// Small pieces of a scene for root and isosurface tests: a debug log captured in a temporary file,
// lights of the kinds the root distinguishes, and a context with a camera and a light list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/CapturedLog.h"
#include "common/RenderFlag.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/FunContext.h"
#include "host/Light.h"

// A light of any kind that delivers a fixed colour travelling in a fixed direction (directional)
// or from its position (the others).
class TestLight : public Light {
public:
    TestLight(int kind, const Color& colour, const Vec3d& travelOrPosition)
        : kind(kind), colour(colour), vector(travelOrPosition) {}

    int LightKind() override { return kind; }
    void Illuminate(Color* c, FunContext* ctx, Vec3d* direction, int) override {
        *c = colour;
        if (kind == kDirectionalLight) {
            *direction = vector;
        } else {
            const Vec3d d = ctx->point - vector;
            *direction = d / d.Length();
        }
        illuminatedAt.push_back(ctx->point);
    }
    Vec3d Position() override { return vector; }
    Vec4d HomogeneousPosition() override {
        if (kind == kDirectionalLight) return Vec4d(-vector.x, -vector.y, -vector.z, 0);
        return Vec4d(vector.x, vector.y, vector.z, 1);
    }

    int kind;
    Color colour;
    Vec3d vector;  // travel direction of a directional light, position of the others
    std::vector<Vec3d> illuminatedAt;
};

// A context with a camera and a light list the test fills.
struct TestScene {
    TestScene() {
        ctx.camera = &camera;
        ctx.lights = &lights;
    }
    TestLight* AddLight(int kind, const Color& colour, const Vec3d& travelOrPosition) {
        owned.push_back(std::make_unique<TestLight>(kind, colour, travelOrPosition));
        lights.Add(owned.back().get());
        return owned.back().get();
    }

    Camera camera;
    LightList lights;
    std::vector<std::unique_ptr<TestLight>> owned;
    FunContext ctx;
};
