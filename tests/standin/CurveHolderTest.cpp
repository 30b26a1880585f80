/*
 * Pins how a CurveHolder evaluates its three channels: linear between knots, constant beyond the
 * first and last knot, and 0 for a channel without knots. The tests fill a channel with
 * SetChannel, where 0 is red, 1 is green and 2 is blue, and read it with the matching Eval method.
 */
#include <gtest/gtest.h>

#include "host/CurveHolder.h"

TEST(CurveHolder, EmptyChannelsEvaluateToZero) {
    CurveHolder curve(3, "Absorbance");
    EXPECT_EQ(curve.kind, 3);
    EXPECT_EQ(curve.name, "Absorbance");
    for (double x : {-1e9, 0.0, 0.5, 1e9}) {
        EXPECT_EQ(curve.EvalRed(x), 0.0);
        EXPECT_EQ(curve.EvalGreen(x), 0.0);
        EXPECT_EQ(curve.EvalBlue(x), 0.0);
    }
}

TEST(CurveHolder, PiecewiseLinearAndClampedAtTheEnds) {
    CurveHolder curve(3, "c");
    curve.SetChannel(0, {{0.0, 1.0}, {1000.0, 3.0}, {2000.0, 0.0}});
    struct Case {
        double x, y;
    };
    // At 250 the curve is a quarter of the way from 1 to 3, so 1 + 0.25 * 2 = 1.5; 1500 is halfway
    // from 3 down to 0.
    const Case cases[] = {
        {-5.0, 1.0}, {0.0, 1.0}, {250.0, 1.5}, {1000.0, 3.0}, {1500.0, 1.5}, {2000.0, 0.0}, {1e6, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(curve.EvalRed(c.x), c.y) << "x = " << c.x;
    EXPECT_EQ(curve.EvalGreen(250.0), 0.0);  // channels are independent
}

TEST(CurveHolder, ChannelsAreSeparateAndKnotsAreSorted) {
    CurveHolder curve(3, "c");
    // Given in descending order; once sorted, x = 5 is halfway between 0 and 2.
    curve.SetChannel(1, {{10.0, 2.0}, {0.0, 0.0}});
    curve.SetChannel(2, {{0.0, 7.0}});
    EXPECT_DOUBLE_EQ(curve.EvalGreen(5.0), 1.0);
    EXPECT_EQ(curve.Channel(1).front().first, 0.0);
    EXPECT_EQ(curve.EvalBlue(-3.0), 7.0);  // a single knot is a constant
    EXPECT_EQ(curve.EvalBlue(30.0), 7.0);
    curve.SetChannel(5, {{0.0, 1.0}});  // no such channel: ignored
    EXPECT_EQ(curve.EvalRed(0.0), 0.0);
}

TEST(CurveHolder, CopiesAreIndependent) {
    CurveHolder a(3, "a");
    a.SetChannel(0, {{0.0, 2.0}});
    CurveHolder b = a;
    // Had the copy shared its knots with a, b would now read 4.
    a.SetChannel(0, {{0.0, 4.0}});
    EXPECT_EQ(b.EvalRed(0.0), 2.0);
}

TEST(CurveHolder, TwoKnotsAtOneXMakeAStep) {
    CurveHolder curve(3, "c");
    curve.SetChannel(0, {{0.0, 1.0}, {5.0, 2.0}, {5.0, 4.0}, {10.0, 0.0}});
    EXPECT_DOUBLE_EQ(curve.EvalRed(2.5), 1.5);  // rising towards the first knot at 5
    EXPECT_DOUBLE_EQ(curve.EvalRed(5.0), 4.0);  // at the step: the later knot
    EXPECT_DOUBLE_EQ(curve.EvalRed(7.5), 2.0);  // falling from 4 to 0
}
