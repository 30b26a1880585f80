// The shadow map on its own, over a medium written for the test: what it asks of its medium and
// what it makes of the answers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/CapturedLog.h"
#include "common/ShadowMedium.h"
#include "common/VolumetricShadowmap.h"

namespace {
constexpr double kPlanet = 1e6;
constexpr double kNodesPerMetre = 0.032;  // 64 blocks of 16 nodes across 32 km
constexpr double kCentre = 512;

// A homogeneous shell of 6000 m above a planet of 1000 km, the sun overhead (its light travels
// along -z); it writes down every function of position the map reads, in order. The map never owns
// its medium, so neither has a virtual destructor.
class SlabMedium : public ShadowMedium {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    double LowerRadius() const override { return kPlanet; }
    double UpperRadius() const override { return kPlanet + 6000; }
    double Scale() const override { return 1000; }
    double ShadingStep() const override { return 100; }
    double StopTransparency() const override { return 0.003; }
    Vec3d SunDirection() const override { return Vec3d(0, 0, -1); }
    Color SunTransmittance() const override { return outside; }
    Color LogSunTransmittance() const override { return Color(0, 0, 0); }
    double StepSize(FunContext*) const override {
        reads.push_back("step");
        return 0;
    }
    double ShadowDensity(FunContext*) const override {
        reads.push_back("density");
        return 1;
    }
    Color ShadowAbsorbance(FunContext*) const override {
        reads.push_back("absorbance");
        return absorbance;
    }

    Color outside{1, 1, 1};
    Color absorbance{0.1, 0.2, 0.3};
    mutable std::vector<std::string> reads;
};

// A map centred on the eye, laid across the light along x and y.
void orient(VolumetricShadowmap& map, const Vec3d& eye) {
    map.Resize(64);
    const double k = kNodesPerMetre;
    const double rows[4][4] = {
        {k, 0, 0, kCentre - k * eye.x}, {0, k, 0, kCentre - k * eye.y}, {0, 0, 1, -eye.z}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) map.projection.m[r][c] = rows[r][c];
    map.inverseProjection = map.projection;
    map.inverseProjection.Invert();
}

FunContext at(const Vec3d& p) {
    FunContext c;
    c.point = p;
    return c;
}

class ShadowMapAlone : public ::testing::Test {
protected:
    ShadowMapAlone() {
        map.medium = &medium;
        orient(map, eye);
    }
    CapturedLog log;
    SlabMedium medium;
    Vec3d eye{0, 0, kPlanet + 3000};
    VolumetricShadowmap map;
};
}  // namespace

TEST(ShadowMapWithoutMedium, CastsNoShadow) {
    CapturedLog log;
    VolumetricShadowmap map;  // as the root holds one
    orient(map, Vec3d(0, 0, kPlanet));
    EXPECT_EQ(map.SunTransmittance(at(Vec3d(0, 0, kPlanet))), Color(1, 1, 1));
    EXPECT_EQ(map.CellTransmittance(at(Vec3d(0, 0, kPlanet)), 512, 512, 0.5), Color(1, 1, 1));
    EXPECT_EQ(map.blockCount, 0);
}

TEST_F(ShadowMapAlone, ANodeReadsStepDensityAndAbsorbanceOncePerStepInThatOrder) {
    // The eye's light path crosses the whole shell: 6000 m in steps of 100 m.
    map.CellTransmittance(at(eye), 512, 512, 0.5);
    ASSERT_EQ(medium.reads.size(), 3u * 60u);
    for (std::size_t i = 0; i < medium.reads.size(); i += 3)
        EXPECT_EQ((std::vector<std::string>(medium.reads.begin() + i, medium.reads.begin() + i + 3)),
                  (std::vector<std::string>{"step", "density", "absorbance"}));
    medium.reads.clear();
    map.CellTransmittance(at(eye), 512, 512, 0.25);  // computed once
    EXPECT_TRUE(medium.reads.empty());
}

TEST_F(ShadowMapAlone, TheLightLeavingTheShellHasCrossedItsWholeDepth) {
    // Past the last knot the light has crossed 6000 m of density 1 per 1000 m: e^(-6 A).
    const Color c = map.CellTransmittance(at(eye), 512, 512, 1.0);
    EXPECT_NEAR(c.red, std::exp(-0.6), 1e-6);
    EXPECT_NEAR(c.green, std::exp(-1.2), 1e-6);
    EXPECT_NEAR(c.blue, std::exp(-1.8), 1e-6);
}

TEST_F(ShadowMapAlone, TheMediumIsReadLive) {
    // Light that has not entered the shell gets the medium's sun transmittance as it is now.
    medium.outside = Color(0.25, 0.5, 0.75);
    EXPECT_EQ(map.SunTransmittance(at(Vec3d(0, 0, kPlanet + 7000))), Color(0.25, 0.5, 0.75));
    EXPECT_EQ(map.blockCount, 0);
}
