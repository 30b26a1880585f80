/*
 * Gives ray tests a fresh isosurface and helpers that call it directly. A test sets the fields
 * first, then begins a ray, steps it and ends it. The states live on the isosurface's own stack,
 * and the helpers hand out pointers into it, so a pointer is dead once its ray has ended.
 */
#pragma once
// An isosurface driven directly through the sub-atmosphere contract, with a captured log.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "isosurface/SAIsosurface.h"
#include "root/RootFixture.h"
#include "root/TestScene.h"

class IsoFixture : public ::testing::Test {
protected:
    IsoFixture() : R(globalCore->PlanetRadius()) {}

    void SetShape(std::function<double(FunContext*)> f) { iso.params[SAIsosurface::kShape]->SetFunction(std::move(f)); }
    // "Shape" gives script[i] at its i-th evaluation, then fallback.
    void ScriptShape(std::vector<double> script, double fallback = 1.0) {
        shapeCalls = 0;
        // The counter lives in the fixture, so a test can reset or read it; the first evaluation
        // gets script[0].
        SetShape([this, script, fallback](FunContext*) {
            const std::size_t i = shapeCalls++;
            return i < script.size() ? script[i] : fallback;
        });
    }
    void SetDiffuse(const Color& c) { static_cast<SParam<Color>*>(iso.params[SAIsosurface::kDiffuse])->value = c; }

    RayQuery Query(const Vec3d& origin, const Vec3d& direction, bool lightRay = false) const {
        RayQuery q;
        q.origin = origin;
        q.direction = direction;
        q.start = 0;
        q.end = 5e49;
        q.footprintBase = 0.001;
        // With no slope the footprint stays 0.001 at every distance unless a test changes the
        // query.
        q.footprintSlope = 0;
        q.footprintMaxDistance = 20000;
        q.isLightRay = lightRay;
        return q;
    }
    IsosurfaceRayState* Begin(const RayQuery& q) {
        SubAtmosRayState* s = nullptr;
        iso.RayBegin(&scene.ctx, &s, &q);
        // A refused ray leaves the pointer null, and the cast keeps it null.
        return static_cast<IsosurfaceRayState*>(s);
    }
    // A ray straight down the z axis from altitude h.
    IsosurfaceRayState* BeginDown(double h) { return Begin(Query(Vec3d(0, 0, R + h), Vec3d(0, 0, -1))); }
    IsosurfaceRayState* Step() {
        SubAtmosRayState* s = nullptr;
        iso.PrimaryStep(&scene.ctx, &s);
        return static_cast<IsosurfaceRayState*>(s);
    }
    // Steps until a surface or the end of everything.
    IsosurfaceRayState* StepToEvent(int limit = 100000) {
        // Needs a ray on the stack. A ray that runs out also sets hitSurface, with nextDistance at
        // 1e50, so check the distance to tell the two apart.
        IsosurfaceRayState* s = &iso.rayStack.back();
        for (int i = 0; i < limit && !s->hitSurface; ++i) s = Step();
        return s;
    }
    void End() {
        SubAtmosRayState* s = nullptr;
        iso.RayEnd(&s);
    }

    double R;
    CapturedLog log;
    TestScene scene;
    SAIsosurface iso;
    std::size_t shapeCalls = 0;
};
