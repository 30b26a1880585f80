#pragma once
// A root with scripted sub-atmospheres plugged into its slots, a captured log and a scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "root/AtmosRoot.h"
#include "root/ScriptedSubAtmos.h"
#include "root/TestScene.h"

class RootFixture : public ::testing::Test {
protected:
    // The host's sub-plug mechanism owns what is plugged, so the scripted objects live on the heap.
    ScriptedSubAtmos* Plug(int slot, const std::string& label) {
        auto* sub = new ScriptedSubAtmos(label, &journal);
        root.SetSubPlug(slot, sub);
        root.rebuildLists();
        return sub;
    }

    template <class T>
    void SetValue(int index, T value) {
        static_cast<SParam<T>*>(root.params[index])->value = value;
    }

    Color Trace(const Vec3d& from, const Vec3d& to, Color colour = Color(0.25, 0.5, 0.75)) {
        root.Fog(&scene.ctx, &colour, &from, &to, 0);
        return colour;
    }

    int JournalCount(const std::string& entry) const {
        return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
    }
    // Rays begun with a state (primary or light); refused ones are not begun.
    int Begun() const {
        int n = 0;
        for (const std::string& e : journal)
            n += e.find(":RayBegin") != std::string::npos || e.find(":LightRayBegin") != std::string::npos;
        for (int slot = 0; slot < root.NumSubPlugs(); ++slot)
            if (auto* sub = dynamic_cast<ScriptedSubAtmos*>(root.subPlugs[slot])) n -= sub->refusals;
        return n;
    }
    int Ended() const {
        int n = 0;
        for (const std::string& e : journal) n += e.find(":RayEnd") != std::string::npos;
        return n;
    }

    CapturedLog log;
    TestScene scene;
    std::vector<std::string> journal;
    AtmosRoot root;
};

inline void ExpectColorNear(const Color& expected, const Color& actual, double tolerance = 1e-12) {
    EXPECT_NEAR(expected.red, actual.red, tolerance);
    EXPECT_NEAR(expected.green, actual.green, tolerance);
    EXPECT_NEAR(expected.blue, actual.blue, tolerance);
}

inline void ExpectVecNear(const Vec3d& expected, const Vec3d& actual, double tolerance = 1e-12) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}
