// The isosurface object: identity, parameters and mirrors, Update, frame and preview brackets,
// statistics and its once-per-process messages.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "isosurface/IsoFixture.h"
#include "standin/HostData.h"

namespace {

// LoadedModuleTest.cpp expects the same unique ID, object type and family for the type "Surface"
// of the built module, so a change to one of these numbers has to be made in both tests.
TEST_F(IsoFixture, IdentityAndVersion) {
    EXPECT_EQ(0x07100001u, iso.UniqueID());
    EXPECT_EQ(9999999, iso.ObjectType());
    EXPECT_EQ(0x10000000u, iso.ObjectTypeFamily());
    EXPECT_STREQ("Surface", iso.TypeName());
    EXPECT_EQ("Surface", iso.name);
    EXPECT_EQ(1, iso.ParamVersion());
    EXPECT_TRUE(iso.IsRayTraced());
}

// The position in the table is the parameter's index. The tests below reach parameters by bare
// number (0 and 1 for the altitudes, 9 for the step scale), so moving a parameter changes what
// they set and read.
TEST_F(IsoFixture, TenParametersInIndexOrder) {
    struct Case {
        const char* name;
        const char* kind;
        double value;  // colour parameters: skipped here
        int displayKind;
        int displayFlag;
        bool ranged;
        double lo, hi;
    };
    const Case cases[] = {
        {"Lower altitude", "double", 0, 0, 0, false, 0, 0},
        {"Higher altitude", "double", 6000, 0, 0, false, 0, 0},
        {"Shape", "double", 1e9, 0, 1, false, 0, 0},
        {"Diffuse", "color", 0, 0, 1, false, 0, 0},
        {"Min step size", "double", 0.01, 0, 0, false, 0, 0},
        {"Refinement steps", "int", 5, 0, 0, true, 0, 25},
        {"Precision", "double", 0.0001, 0, 0, true, 0.00001, 1e9},
        {"Adaptive", "int", 1, 3, 0, false, 0, 0},
        {"Reliability", "double", 1.5, 0, 0, true, 0.01, 200000},
        {"Step scale", "double", 1, 0, 0, false, 0, 0},
    };
    ASSERT_EQ(10, iso.NumParams());
    for (int i = 0; i < 10; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Param* p = iso.params[i];
        // A null entry ends the test here, because the lines below read through the pointer.
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.name, p->name);
        EXPECT_STREQ(c.kind, p->KindName());
        EXPECT_EQ(c.displayKind, p->displayKind);
        EXPECT_EQ(c.displayFlag, p->displayFlag);
        EXPECT_EQ(-1, p->groupIndex);
        // The kind named in the table picks the typed view of the parameter. "Adaptive" is an int
        // without a range, so its value is compared but its limits are not.
        if (std::string(c.kind) == "double") {
            auto* d = static_cast<SParam<double>*>(p);
            EXPECT_EQ(c.value, d->value);
            if (c.ranged) {
                EXPECT_EQ(c.lo, d->minimum);
                EXPECT_EQ(c.hi, d->maximum);
            } else {
                // An unranged double reaches down to the lowest finite double. That is minus
                // max(), since min() would be the smallest positive normal number.
                EXPECT_EQ(-std::numeric_limits<double>::max(), d->minimum);
            }
        } else if (std::string(c.kind) == "int") {
            auto* n = static_cast<SParam<int>*>(p);
            EXPECT_EQ(static_cast<int>(c.value), n->value);
            if (c.ranged) {
                EXPECT_EQ(static_cast<int>(c.lo), n->minimum);
                EXPECT_EQ(static_cast<int>(c.hi), n->maximum);
            }
        }
    }
    EXPECT_EQ(Color(0.9, 0.91, 0.92), static_cast<SParam<Color>*>(iso.params[3])->value);
}

// The mirrors agree with the parameter defaults before any Update call. The altitudes are mirrored
// as distances from the planet's centre: 0 becomes R and 6000 becomes R + 6000.
TEST_F(IsoFixture, MembersStartAsDocumented) {
    EXPECT_EQ(0.01, iso.paramMinStepSize);
    EXPECT_EQ(5, iso.paramRefinementSteps);
    EXPECT_EQ(0.0001, iso.paramPrecision);
    EXPECT_EQ(R, iso.lowerRadius);
    EXPECT_EQ(R + 6000, iso.upperRadius);
    EXPECT_TRUE(iso.paramAdaptive);
    EXPECT_EQ(1.5, iso.paramReliability);
    EXPECT_EQ(1.0, iso.paramStepScale);
    EXPECT_EQ(0, iso.previewDepth);
    EXPECT_EQ(1.0, iso.currentStepScale);
    EXPECT_EQ(Vec3d(1, 0, 0), iso.lastSurfaceNormal);
    EXPECT_EQ(0, iso.rays_fired);
    EXPECT_EQ(0, iso.total_steps);
    EXPECT_EQ(0, iso.cached_samples);
    EXPECT_EQ(0, iso.uncached_samples);
    EXPECT_TRUE(iso.rayStack.empty());
    EXPECT_EQ(Vec3d(0, 0, 0), iso.lastSamplePoint);
    // A remembered value of exactly 0 stands for "no sample yet": adaptStepScale then stores the
    // new sample and leaves the scale alone, as StepControlTest.cpp shows.
    EXPECT_EQ(0, iso.lastSampleValue);
    for (const FreeSpaceCache& cache : iso.freeSpaceCaches) {
        EXPECT_EQ(0, cache.readBuffer);
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(0, cache.counts[b]);
            EXPECT_TRUE(cache.buffers[b].empty());
            // Both buffers start empty but with room for at least 4096 entries, so the first
            // entries need no new allocation.
            EXPECT_GE(cache.buffers[b].capacity(), 4096u);
        }
    }
}

class IsoUpdateTest : public IsoFixture {
protected:
    // Every parameter with a mirror gets a value different from its default.
    static void SetAll(SAIsosurface& o) {
        Set(o, 0, 100.0);
        Set(o, 1, 5000.0);
        Set(o, 4, 0.5);
        // The value field is written directly, so the mirror keeps its old number until Update is
        // called. The tests of this class depend on that gap to see which mirrors a given index
        // refreshes.
        static_cast<SParam<int>*>(o.params[5])->value = 9;
        Set(o, 6, 0.25);
        static_cast<SParam<int>*>(o.params[7])->value = 0;
        Set(o, 8, 3.0);
        Set(o, 9, 2.0);
    }
    static void Set(SAIsosurface& o, int index, double v) { static_cast<SParam<double>*>(o.params[index])->value = v; }
};

// All the parameters with mirrors are changed at once and then refreshed one by one. A mirror that
// still shows its default after another index was updated proves that the two are independent.
TEST_F(IsoUpdateTest, EachIndexRefreshesItsOwnMirrorOnly) {
    SetAll(iso);
    iso.Update(4, &scene.ctx);
    EXPECT_EQ(0.5, iso.paramMinStepSize);
    // "Lower altitude" already holds 100 here, yet the radius stays at R because index 0 has not
    // been updated.
    EXPECT_EQ(R, iso.lowerRadius);
    EXPECT_EQ(5, iso.paramRefinementSteps);
    iso.Update(0, &scene.ctx);
    EXPECT_EQ(R + 100, iso.lowerRadius);
    EXPECT_EQ(R + 6000, iso.upperRadius);
    iso.Update(1, &scene.ctx);
    EXPECT_EQ(R + 5000, iso.upperRadius);
    iso.Update(5, &scene.ctx);
    EXPECT_EQ(9, iso.paramRefinementSteps);
    iso.Update(6, &scene.ctx);
    EXPECT_EQ(0.25, iso.paramPrecision);
    iso.Update(7, &scene.ctx);
    EXPECT_FALSE(iso.paramAdaptive);
    iso.Update(8, &scene.ctx);
    EXPECT_EQ(3.0, iso.paramReliability);
    EXPECT_EQ(1.0, iso.paramStepScale);
    iso.Update(9, &scene.ctx);
    EXPECT_EQ(2.0, iso.paramStepScale);
    // The calls above were for 4, 0, 1, 5, 6, 7, 8 and 9: eight in all, each passed on to the base
    // class once, with 9 as the last.
    EXPECT_EQ(8, HostData(iso).baseUpdateCalls);
    EXPECT_EQ(9, HostData(iso).lastBaseUpdateIndex);
}

// Indices 2 and 3 are real parameters without a mirror, while -1, 10 and 99 lie outside the ten.
// Both groups take the same path, a full re-read.
TEST_F(IsoUpdateTest, ShapeDiffuseAndUnknownIndicesReReadAllEightMirrors) {
    for (int index : {2, 3, -1, 10, 99}) {
        SCOPED_TRACE(index);
        // A new object for each index, so that mirrors refreshed by one round cannot hide a missed
        // refresh in the next.
        SAIsosurface fresh;
        SetAll(fresh);
        // The count is taken before the call and compared as a difference, so the test does not
        // depend on what it was after construction.
        const auto baseCalls = HostData(fresh).baseUpdateCalls;
        fresh.Update(index, &scene.ctx);
        EXPECT_EQ(R + 100, fresh.lowerRadius);
        EXPECT_EQ(R + 5000, fresh.upperRadius);
        EXPECT_EQ(0.5, fresh.paramMinStepSize);
        EXPECT_EQ(9, fresh.paramRefinementSteps);
        EXPECT_EQ(0.25, fresh.paramPrecision);
        EXPECT_FALSE(fresh.paramAdaptive);
        EXPECT_EQ(3.0, fresh.paramReliability);
        EXPECT_EQ(2.0, fresh.paramStepScale);
        EXPECT_EQ(baseCalls + 1, HostData(fresh).baseUpdateCalls);
        EXPECT_EQ(index, HostData(fresh).lastBaseUpdateIndex);
    }
}

// The two conversions differ for fractions: -0.5 gives 0 refinement steps but still switches
// adaptive on, so the flag has to be tested on the double and not on the truncated int. A value
// too large for an int, such as 1e30, is held at 2147483647.
TEST_F(IsoUpdateTest, RefinementStepsAreTruncatedTowardZeroAndAdaptiveIsAnyNonZeroValue) {
    struct Case {
        double value;
        int steps;
        bool adaptive;
    };
    const Case cases[] = {{2.9, 2, true}, {-0.5, 0, true},  {0.5, 0, true},
                          {0, 0, false},  {-3.7, -3, true}, {1e30, 2147483647, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The lambda keeps its own copy of the number, as the function stays bound to the
        // parameter after this round of the loop has ended.
        iso.params[5]->SetFunction([v = c.value](FunContext*) { return v; });
        iso.params[7]->SetFunction([v = c.value](FunContext*) { return v; });
        iso.Update(5, &scene.ctx);
        iso.Update(7, &scene.ctx);
        EXPECT_EQ(c.steps, iso.paramRefinementSteps);
        EXPECT_EQ(c.adaptive, iso.paramAdaptive);
    }
}

TEST_F(IsoUpdateTest, PrecisionAndReliabilityBoundToFunctionsBeyondTheirRangesAreHeldToThem) {
    // Below its range "Precision" would never end a refinement and "Reliability" would divide the
    // learned scale by nothing; inside the range a function's value is read as it is.
    struct Case {
        double value, precision, reliability;
    };
    // The limits are those of the parameter table: 0.00001 to 1e9 for "Precision" and 0.01 to
    // 200000 for "Reliability". The rows run in order on one object, and the NaN row expects the
    // 0.5 left by the row before it, so the last two rows must stay together.
    const Case cases[] = {{-1, 0.00001, 0.01},
                          {0, 0.00001, 0.01},
                          {1e12, 1e9, 200000},
                          {0.5, 0.5, 0.5},
                          {std::nan(""), 0.5, 0.5}};  // a NaN leaves the value read before
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        for (int index : {SAIsosurface::kPrecision, SAIsosurface::kReliability}) {
            iso.params[index]->SetFunction([v = c.value](FunContext*) { return v; });
            iso.Update(index, &scene.ctx);
        }
        EXPECT_EQ(c.precision, iso.paramPrecision);
        EXPECT_EQ(c.reliability, iso.paramReliability);
    }
}

// FrameEnd reports the counters without resetting them, so two calls in a row log the same four
// lines twice. The value 1234567890123 does not fit in 32 bits and so checks the width of the
// counter and of its formatting.
TEST_F(IsoFixture, FrameEndLogsTheFourCountersAsSignedDecimals) {
    iso.rays_fired = -5;
    iso.total_steps = 0;
    iso.cached_samples = 1234567890123LL;
    iso.uncached_samples = 7;
    iso.FrameEnd();
    iso.FrameEnd();
    // The "called" line is written once per process, so whether it shows up here depends on which
    // tests ran earlier. It is filtered out before the exact comparison and may appear at most
    // once.
    std::vector<std::string> lines;
    for (const std::string& m : log.Entries())
        if (m != "SAIsosurface::FrameEnd called") lines.push_back(m);
    const std::vector<std::string> once = {" rays_fired=-5", " total_steps=0", " cached_samples=1234567890123",
                                           " uncached_samples=7"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(twice, lines);
    EXPECT_LE(log.Count("SAIsosurface::FrameEnd called"), 1);
}

// FrameEnd without a FrameBegin is allowed: construction alone has to leave the counters at zero.
TEST_F(IsoFixture, CountersStartAtZeroBeforeTheFirstFrame) {
    SAIsosurface fresh;
    fresh.FrameEnd();
    EXPECT_EQ(1, log.Count(" rays_fired=0"));
    EXPECT_EQ(1, log.Count(" total_steps=0"));
    EXPECT_EQ(1, log.Count(" cached_samples=0"));
    EXPECT_EQ(1, log.Count(" uncached_samples=0"));
}

// Two rounds show that the reset belongs to each FrameBegin and not just to the first one.
TEST_F(IsoFixture, FrameBeginResetsTheCountersEachTime) {
    for (int frame = 0; frame < 2; ++frame) {
        iso.rays_fired = iso.total_steps = iso.cached_samples = iso.uncached_samples = 42;
        double value = 3;
        iso.FrameBegin(&scene.ctx, &value);
        EXPECT_EQ(0, iso.rays_fired + iso.total_steps + iso.cached_samples + iso.uncached_samples);
        EXPECT_EQ(3, value);  // never written
    }
}

// Records the order in which rays are ended.
class RecordingIsosurface : public SAIsosurface {
public:
    void RayEnd(SubAtmosRayState** state) override {
        // The origin has to be noted before the base call, which takes the ray off the stack. The
        // check for an empty stack is needed because back() on an empty container is undefined.
        if (!rayStack.empty()) endedOrigins.push_back(rayStack.back().origin);
        SAIsosurface::RayEnd(state);
    }
    std::vector<Vec3d> endedOrigins;
};

TEST_F(IsoFixture, FrameBeginEndsRaysLeftLiveNewestFirst) {
    RecordingIsosurface rec;
    // The origins lie far above the layer's top at R + 6000 and the rays point away from it. Each
    // origin is different, so it tells which ray was ended.
    const Vec3d origins[] = {Vec3d(0, 0, R + 1e7), Vec3d(0, 0, R + 2e7), Vec3d(0, 0, R + 3e7)};
    for (const Vec3d& o : origins) {
        RayQuery q = Query(o, Vec3d(0, 0, 1));
        SubAtmosRayState* s = nullptr;
        rec.RayBegin(&scene.ctx, &s, &q);
    }
    ASSERT_EQ(3u, rec.rayStack.size());
    double value = 0;
    // FrameBegin clears leftover rays through the virtual RayEnd, which is how the override gets
    // to see them. Begun as 1e7, 2e7, 3e7, they have to end as 3e7, 2e7, 1e7, since the newest ray
    // is the top of the stack.
    rec.FrameBegin(&scene.ctx, &value);
    EXPECT_TRUE(rec.rayStack.empty());
    EXPECT_EQ((std::vector<Vec3d>{origins[2], origins[1], origins[0]}), rec.endedOrigins);
}

// The depth is held at 0 when an end comes without a begin. Were it to drop to -1, the next
// PreviewBegin would bring it to 0 and a running preview would look like none.
TEST_F(IsoFixture, PreviewDepthCountsUnmatchedBeginsAndNeverGoesNegative) {
    iso.PreviewEnd();
    EXPECT_EQ(0, iso.previewDepth);
    iso.PreviewBegin(&scene.ctx);
    iso.PreviewBegin(&scene.ctx);
    EXPECT_EQ(2, iso.previewDepth);
    iso.PreviewEnd();
    EXPECT_EQ(1, iso.previewDepth);
}

// PreviewEnd copies the mirror back into parameter 9, the reverse of what Update does, using the
// core's edit context, and then sends one notification that carries the parameter's index.
TEST_F(IsoFixture, PreviewEndPublishesTheStepScaleWhenAdaptive) {
    iso.paramStepScale = 0.625;
    iso.PreviewEnd();  // even without a matching PreviewBegin
    auto* scale = static_cast<SParam<double>*>(iso.params[9]);
    EXPECT_EQ(0.625, scale->value);
    EXPECT_EQ(globalCore->editContext, HostData(*scale).lastSetContext);
    ASSERT_EQ(1u, HostData(iso).notifications.size());
    EXPECT_EQ(-2, HostData(iso).notifications[0].what);
    EXPECT_EQ(9, HostData(iso).notifications[0].index);

    // With adaptive off nothing is published: the parameter keeps 0.625 and the number of
    // notifications stays at one, although the mirror has changed to 0.125.
    iso.paramAdaptive = false;
    iso.paramStepScale = 0.125;
    iso.PreviewEnd();
    EXPECT_EQ(0.625, scale->value);
    EXPECT_EQ(1u, HostData(iso).notifications.size());
}

// Messages written once per process: the scenario runs in a fresh process of its own.
bool EachOnceMessageIsWrittenOnce(FunContext* ctx, double R) {
    // The result is returned as a bool because this runs in a child process, whose failed
    // expectations would not reach the parent test; the exit code does.
    CapturedLog fresh;
    SAIsosurface a, b;
    double value = 0;
    SubAtmosRayState* s = nullptr;
    RayQuery q;
    q.origin = Vec3d(0, 0, R + 1e7);
    q.direction = Vec3d(0, 0, 1);
    q.end = 5e49;
    // Two objects, with the first used again: a message remembered per object would be written
    // twice, and one not remembered at all three times.
    for (SAIsosurface* o : {&a, &b, &a}) {
        o->FrameBegin(ctx, &value);
        // These two calls must come before RayBegin, while the stack is still empty, to bring out
        // the two error messages.
        o->PrimaryStep(ctx, &s);  // empty stack
        o->RayEnd(&s);            // empty stack
        o->RayBegin(ctx, &s, &q);
        o->PrimaryStep(ctx, &s);
        o->RayEnd(&s);
        o->FrameEnd();
    }
    const char* once[] = {"SAIsosurface::FrameBegin called",
                          "SAIsosurface::FrameEnd called",
                          "SAIsosurface::RayBegin called",
                          "SAIsosurface::RayEnd called",
                          "SAIsosurface::PrimaryStep called",
                          "Error detected by SAIsosurface::RayEnd , ray stack is empty",
                          "Error detected by SAIsosurface::PrimaryStep , ray stack is empty"};
    // Each round calls PrimaryStep twice but logs total_steps=1, so the call on the empty stack is
    // not counted. All three rounds report 1 because FrameBegin resets the counters, even for the
    // object used twice.
    bool ok = fresh.Count(" rays_fired=1") == 3 && fresh.Count(" total_steps=1") == 3;
    for (const char* m : once) ok = ok && fresh.Count(m) == 1;
    return ok;
}

TEST_F(IsoFixture, EachCalledAndEmptyStackMessageIsWrittenOncePerProcess) {
    // The "threadsafe" style starts the test program afresh for the child, so the once-per-process
    // marks are unset there. A plain fork would inherit those already set by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(EachOnceMessageIsWrittenOnce(&scene.ctx, R) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
