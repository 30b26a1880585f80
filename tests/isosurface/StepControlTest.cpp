// Step-scale learning and the diffuse reflection of lights handed over by the root.
#include "isosurface/IsoFixture.h"

namespace {

// The ratio is the distance between the samples divided by the change in value. From 1 to 3 over a
// distance of 10 it is 5: above a scale of 1, which grows to 1.000005, but not above a scale of 5,
// which shrinks by 2 percent to 4.9. The scale is held between 0.0001 and 90000, so 0.0001 does
// not shrink to 0.000098.
TEST_F(IsoFixture, LearningAdjustsTheScaleByTheRatioOfDistanceToChange) {
    struct Case {
        const char* name;
        bool active;
        Vec3d lastPoint;
        double lastValue;
        Vec3d p;
        double v;
        double k;          // scale before
        double expectedK;  // scale after
        bool memoryMoves;
    };
    const Vec3d o(0, 0, 0);
    const Case cases[] = {
        {"learning off", false, o, 1, Vec3d(10, 0, 0), 3, 1, 1, false},
        {"no remembered sample", true, o, 0, Vec3d(10, 0, 0), 3, 1, 1, true},
        {"samples too close", true, o, 1, Vec3d(0.001, 0, 0), 3, 1, 1, true},
        {"values too alike", true, o, 1, Vec3d(10, 0, 0), 1 + 1e-21, 1, 1, true},
        {"ratio above the scale grows it", true, o, 1, Vec3d(10, 0, 0), 3, 1, 1.000005, true},
        {"ratio equal to the scale shrinks it", true, o, 1, Vec3d(10, 0, 0), 3, 5, 4.9, true},
        {"ratio below the scale shrinks it", true, o, 1, Vec3d(10, 0, 0), -9, 2, 1.96, true},
        {"upper bound", true, o, 1, Vec3d(1e9, 0, 0), 3, 90000, 90000, true},
        {"lower bound", true, o, 1, Vec3d(0.002, 0, 0), 1e9, 0.0001, 0.0001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iso.adaptiveActive = c.active;
        iso.lastSamplePoint = c.lastPoint;
        iso.lastSampleValue = c.lastValue;
        iso.currentStepScale = c.k;
        iso.adaptStepScale(c.p, c.v);
        // The expected scales are rounded products such as 5 times 0.98, so a difference of a few
        // units in the last place is accepted.
        EXPECT_DOUBLE_EQ(c.expectedK, iso.currentStepScale);
        // The new sample is remembered even when it is too close or too alike to adjust the scale.
        // Only with learning off does the memory stay as it was.
        EXPECT_EQ(c.memoryMoves ? c.p : c.lastPoint, iso.lastSamplePoint);
        EXPECT_EQ(c.memoryMoves ? c.v : c.lastValue, iso.lastSampleValue);
    }
}

TEST_F(IsoFixture, TheBoundsApplyOnlyWhereTheScaleIsAdjusted) {
    iso.adaptiveActive = true;
    iso.currentStepScale = 0.00005;  // as the back-off may leave it
    // The value 0 means that no sample is remembered, so no adjustment takes place and 0.00005
    // survives although it lies below the lower bound of 0.0001.
    iso.lastSampleValue = 0;
    iso.adaptStepScale(Vec3d(1, 0, 0), 1);
    EXPECT_EQ(0.00005, iso.currentStepScale);
}

class IsoAddLightTest : public IsoFixture {
protected:
    // The normal and the diffuse colour are set by hand on a live ray, so the light terms can be
    // checked without stepping to a surface first.
    void SetUp() override {
        BeginDown(3000);
        S().surfaceNormal = Vec3d(0, 0, 1);
        S().diffuse = Color(0.5, 0.25, 1);
    }
    IsosurfaceRayState& S() { return iso.rayStack.back(); }
    void Add(const Vec3d& direction, const Color& colour) {
        // The pointer starts as null and AddLight has to set it to the newest ray, which the check
        // after the call confirms.
        SubAtmosRayState* s = nullptr;
        iso.AddLight(&scene.ctx, &s, direction, colour);
        EXPECT_EQ(&S(), s);
    }
};

TEST_F(IsoAddLightTest, EachLightAddsItsLambertTerm) {
    struct Case {
        const char* name;
        Vec3d direction;  // the way the light travels
        Color colour;
        Color added;
    };
    // The term is diffuse times light colour times the cosine between the normal and the reversed
    // direction of travel, with negative cosines counted as 0. At 60 degrees the cosine of 0.5 and
    // a light of 2 give a factor of 1, hence the same sum as from overhead.
    const double c60 = 0.5, s60 = std::sqrt(3.0) / 2;
    const Case cases[] = {
        {"from overhead", Vec3d(0, 0, -1), Color(1, 1, 1), Color(0.5, 0.25, 1)},
        {"at 60 degrees", Vec3d(s60, 0, -c60), Color(2, 2, 2), Color(0.5, 0.25, 1)},
        {"coloured", Vec3d(0, 0, -1), Color(1, 0, 0.5), Color(0.5, 0, 0.5)},
        {"from behind", Vec3d(0, 0, 1), Color(1, 1, 1), Color(0, 0, 0)},
        {"grazing", Vec3d(1, 0, 0), Color(1, 1, 1), Color(0, 0, 0)},
        {"blocked", Vec3d(0, 0, -1), Color(0, 0, 0), Color(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start colour is not black, so a light that replaced the sum instead of adding to it
        // would show.
        S().surfaceColour = Color(0.125, 0.125, 0.125);
        Add(c.direction, c.colour);
        ExpectColorNear(Color(0.125, 0.125, 0.125) + c.added, S().surfaceColour);
    }
}

// The two lights sum to a factor of 1.5, which makes the blue channel 1.5 as well: the sum is not
// cut off at 1.
TEST_F(IsoAddLightTest, SeveralLightsAddUp) {
    Add(Vec3d(0, 0, -1), Color(1, 1, 1));
    Add(Vec3d(0, 0, -1), Color(0.5, 0.5, 0.5));
    ExpectColorNear(Color(0.75, 0.375, 1.5), S().surfaceColour);
}

TEST_F(IsoAddLightTest, ALightActsOnTheNewestRayWhateverReferenceItIsGiven) {
    Begin(Query(Vec3d(0, 0, R + 2000), Vec3d(0, 0, 1), true));
    S().surfaceNormal = Vec3d(0, 0, 1);
    S().diffuse = Color(1, 1, 1);
    // The pointer names the older ray on purpose. AddLight has to ignore it, light the top of the
    // stack and redirect the pointer there.
    SubAtmosRayState* s = &iso.rayStack.front();
    iso.AddLight(&scene.ctx, &s, Vec3d(0, 0, -1), Color(1, 1, 1));
    EXPECT_EQ(&iso.rayStack.back(), s);
    EXPECT_EQ(Color(1, 1, 1), iso.rayStack.back().surfaceColour);
    EXPECT_EQ(Color(0, 0, 0), iso.rayStack.front().surfaceColour);
}

TEST_F(IsoFixture, AddLightWithoutALiveRayDoesNothing) {
    // A state outside the stack stands in for a stale pointer. It must be replaced by null and its
    // colour left untouched.
    SubAtmosRayState sentinel;
    SubAtmosRayState* s = &sentinel;
    iso.AddLight(&scene.ctx, &s, Vec3d(0, 0, -1), Color(1, 1, 1));
    EXPECT_EQ(nullptr, s);
    EXPECT_TRUE(iso.rayStack.empty());
    EXPECT_EQ(Color(0, 0, 0), sentinel.surfaceColour);
}

}  // namespace
