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

#include "common/DebugLogPath.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/FunContext.h"
#include "host/Light.h"

// Points the debug log at a fresh temporary file for the lifetime of the object.
class CapturedLog {
public:
    CapturedLog() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string label = info ? std::string(info->test_suite_name()) + "_" + info->name() : "outside";
        for (char& c : label)
            if (c == '/') c = '_';
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string file = "vq_rootiso_" + label + "_" + std::to_string(stamp) + ".log";
        path = (std::filesystem::temp_directory_path() / file).string();
        std::remove(path.c_str());
        SetDebugLogPath(path);
    }
    ~CapturedLog() {
        SetDebugLogPath("");
        std::remove(path.c_str());
    }
    std::string Text() const {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The entries' messages, in order (each entry is " message\n\n").
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        const std::string text = Text();
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t endOfEntry = text.find("\n\n", pos);
            const std::size_t stop = endOfEntry == std::string::npos ? text.size() : endOfEntry;
            std::string entry = text.substr(pos, stop - pos);
            if (!entry.empty() && entry[0] == ' ') entry.erase(0, 1);
            messages.push_back(entry);
            pos = stop + 2;
        }
        return messages;
    }
    int Count(const std::string& message) const {
        int n = 0;
        for (const std::string& m : Messages()) n += m == message;
        return n;
    }
    void Clear() { std::ofstream(path, std::ios::trunc); }

    std::string path;
};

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

// Sets the Core's render flag for the lifetime of the object.
class RenderingScope {
public:
    explicit RenderingScope(unsigned char value = 1) : saved(globalCore->isRendering) {
        globalCore->isRendering = value;
    }
    ~RenderingScope() { globalCore->isRendering = saved; }

private:
    unsigned char saved;
};
