// Keyframe tracks: linear, eased and Catmull-Rom values between keys, and held values outside.
#include <gtest/gtest.h>

#include "refhost/animation/Keyframes.h"

namespace {

Key scalarKey(double frame, double value) { return {frame, {value, value, value}}; }

struct Case {
    const char* what;
    Interpolation interpolation;
    TrackKind kind;
    std::vector<Key> keys;
    double frame;
    double expected;
};

TEST(Keyframes, ValuesBetweenAndOutsideTheKeys) {
    const std::vector<Key> two = {scalarKey(10, 2), scalarKey(20, 6)};
    // Four evenly spaced keys: the middle segment's midpoint of a Catmull-Rom spline is
    // (-p0 + 9 p1 + 9 p2 - p3) / 16 = (-0 + 9*1 + 9*3 - 10) / 16 = 26/16.
    const std::vector<Key> four = {scalarKey(0, 0), scalarKey(1, 1), scalarKey(2, 3), scalarKey(3, 10)};
    const Case cases[] = {
        {"before the first key: held", Interpolation::Linear, TrackKind::Value, two, 3, 2},
        {"after the last key: held", Interpolation::Smooth, TrackKind::Path, two, 25, 6},
        {"on a key", Interpolation::Smooth, TrackKind::Path, four, 2, 3},
        {"linear, a quarter of the way", Interpolation::Linear, TrackKind::Value, two, 12.5, 3},
        {"linear ignores the kind", Interpolation::Linear, TrackKind::Path, four, 1.5, 2},
        // 3s^2 - 2s^3 at s = 1/4 is 5/32: 2 + 4 * 5/32.
        {"eased, a quarter of the way", Interpolation::Smooth, TrackKind::Value, two, 12.5, 2.625},
        {"eased, half way", Interpolation::Smooth, TrackKind::Value, two, 15, 4},
        {"spline, middle segment's midpoint", Interpolation::Smooth, TrackKind::Path, four, 1.5, 26.0 / 16},
        // With only two keys both tangents are the chord: the spline is the straight line.
        {"spline through two keys is straight", Interpolation::Smooth, TrackKind::Path, two, 12.5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track track(c.keys, 1, c.interpolation, c.kind);
        EXPECT_NEAR(track.Number(c.frame), c.expected, 1e-12);
    }
}

TEST(Keyframes, KeysInAnyOrder) {
    Track track({scalarKey(20, 6), scalarKey(10, 2)}, 1, Interpolation::Linear, TrackKind::Value);
    EXPECT_DOUBLE_EQ(track.Number(15), 4);
}

TEST(Keyframes, SplineSpeedIsEvenThroughUnevenlySpacedKeys) {
    // Points on a line at constant speed, keyed at uneven frames: the spline keeps the motion.
    Track track({{0, {0, 0, 0}}, {1, {10, 20, 30}}, {4, {40, 80, 120}}, {5, {50, 100, 150}}}, 3, Interpolation::Smooth,
                TrackKind::Path);
    for (double frame : {0.5, 2.0, 3.25, 4.5}) {
        Vec3d p = track.Vector(frame);
        EXPECT_NEAR(p.x, 10 * frame, 1e-9);
        EXPECT_NEAR(p.y, 20 * frame, 1e-9);
        EXPECT_NEAR(p.z, 30 * frame, 1e-9);
    }
}

TEST(Keyframes, EasedValuesStayBetweenTheirKeys) {
    // A spline would overshoot past 1 between these keys; a value never leaves them.
    Track track({scalarKey(0, 0), scalarKey(1, 1), scalarKey(2, 1), scalarKey(3, 0)}, 1, Interpolation::Smooth,
                TrackKind::Value);
    for (int step = 0; step <= 60; ++step) {
        const double frame = step / 20.0;
        EXPECT_GE(track.Number(frame), 0);
        EXPECT_LE(track.Number(frame), 1);
    }
}

TEST(Keyframes, ColoursPerChannelAndGrey) {
    Track colour({{0, {0, 1, 0.5}}, {2, {1, 0, 0.5}}}, 3, Interpolation::Linear, TrackKind::Value);
    EXPECT_EQ(colour.Colour(1), Color(0.5, 0.5, 0.5));
    Track grey({scalarKey(0, 0.25)}, 1, Interpolation::Linear, TrackKind::Value);
    EXPECT_EQ(grey.Colour(7), Color(0.25));
}

}  // namespace
