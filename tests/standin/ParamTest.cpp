/*
 * Covers SParam for double, int and Color: reading a parameter as any of the three kinds, writing
 * it, and saving and loading it. A read takes the constant, or the attached function evaluated at
 * the given context, and then converts the result. Set and Load drop a function and clamp the new
 * value to the range, but refuse a NaN when a range was set. HostData exposes the evaluation
 * counts, observers and notifications that the tests inspect. Most parameters here have a null
 * owner, so they work without a ParamObj.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "host/Core.h"
#include "host/Param.h"
#include "standin/HostData.h"

namespace {
// The lower bound of a new parameter is the negative of this, since numeric_limits<double>::min()
// is the smallest positive normal value.
constexpr double kDoubleMax = std::numeric_limits<double>::max();
}

TEST(Param, NewParametersSpanTheWidestRangeOfTheirType) {
    SParam<double> d(nullptr, 2.5);
    EXPECT_EQ(d.value, 2.5);
    EXPECT_EQ(d.minimum, -kDoubleMax);
    EXPECT_EQ(d.maximum, kDoubleMax);
    SParam<int> i(nullptr, 4);
    EXPECT_EQ(i.minimum, INT_MIN);
    EXPECT_EQ(i.maximum, INT_MAX);
    SParam<Color> c(nullptr, Color(1, 2, 3));
    EXPECT_EQ(c.minimum, Color(-kDoubleMax));
    EXPECT_EQ(c.maximum, Color(kDoubleMax));
    EXPECT_EQ(d.groupIndex, -1);
    EXPECT_EQ(d.displayKind, 0);
    EXPECT_EQ(d.displayFlag, 0);
    EXPECT_STREQ(d.KindName(), "double");
    EXPECT_STREQ(i.KindName(), "int");
    EXPECT_STREQ(c.KindName(), "color");
}

TEST(Param, ConstantsReadAsEveryKind) {
    FunContext ctx;
    struct Case {
        Param* param;
        int asInt;
        double asDouble;
        Color asColor;
    };
    SParam<double> positive(nullptr, 2.75), negative(nullptr, -2.75);
    SParam<int> integer(nullptr, 7);
    // The grey shows why equal channels need their own path: (0.1 + 0.1 + 0.1) / 3 gives
    // 0.10000000000000002 in doubles, which would fail the exact comparison below.
    SParam<Color> grey(nullptr, Color(0.1)), tinted(nullptr, Color(1, 2, 6));
    const Case cases[] = {
        {&positive, 2, 2.75, Color(2.75)}, {&negative, -2, -2.75, Color(-2.75)},  // truncation toward zero
        {&integer, 7, 7.0, Color(7.0)},    {&grey, 0, 0.1, Color(0.1)},           // a grey reads back exactly
        {&tinted, 3, 3.0, Color(1, 2, 6)},                                        // the mean of the channels
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.param->GetInt(&ctx), k.asInt) << k.param->KindName();
        EXPECT_EQ(k.param->GetDouble(&ctx), k.asDouble) << k.param->KindName();
        EXPECT_EQ(k.param->GetColor(&ctx), k.asColor) << k.param->KindName();
    }
}

TEST(Param, GetIntSaturatesOutsideTheIntRange) {
    FunContext ctx;
    // In C++ converting a double outside the int range, or a NaN, to int is undefined, so GetInt
    // has to sort these out before the cast.
    SParam<double> big(nullptr, 1e12), small(nullptr, -1e12), nan(nullptr, std::nan(""));
    EXPECT_EQ(big.GetInt(&ctx), INT_MAX);
    EXPECT_EQ(small.GetInt(&ctx), INT_MIN);
    EXPECT_EQ(nan.GetInt(&ctx), 0);
}

TEST(Param, FunctionsAreEvaluatedAtTheContext) {
    SParam<double> height(nullptr, 1.0);
    height.SetFunction([](FunContext* ctx) { return ctx->point.z * 2; });
    EXPECT_TRUE(height.IsFunction());
    FunContext ctx;
    ctx.point = Vec3d(0, 0, 1.25);
    EXPECT_EQ(height.GetDouble(&ctx), 2.5);
    // The function gives 1.25 * 2 = 2.5, and reading it as an int truncates just as for a
    // constant.
    EXPECT_EQ(height.GetInt(&ctx), 2);
    EXPECT_EQ(height.GetColor(&ctx), Color(2.5));
    ctx.point.z = 0.05;
    EXPECT_EQ(height.GetDouble(&ctx), 0.1);  // a scalar function reads back exactly

    SParam<Color> tint(nullptr, Color());
    tint.SetColorFunction([](FunContext* ctx) { return Color(ctx->altitude, 0, 0); });
    ctx.altitude = 9;
    EXPECT_EQ(tint.GetColor(&ctx), Color(9, 0, 0));
    // A colour function read as a scalar gives the mean of its channels: (9 + 0 + 0) / 3 = 3.
    EXPECT_EQ(tint.GetDouble(&ctx), 3.0);

    // SetFunction left the constant 1.0 in place, so reads fall back to it once the function is
    // gone.
    height.Disconnect();
    EXPECT_FALSE(height.IsFunction());
    EXPECT_EQ(height.GetDouble(&ctx), 1.0);
}

TEST(Param, EveryReadCountsOneEvaluation) {
    FunContext ctx;
    SParam<double> p(nullptr, 1.0);
    // Three reads of different kinds must add exactly 3; a getter that went through another
    // counting getter would add too many.
    p.GetDouble(&ctx);
    p.GetInt(&ctx);
    p.GetColor(&ctx);
    EXPECT_EQ(HostData(p).evaluations, 3u);
    p.SetFunction([](FunContext*) { return 4.0; });
    p.GetDouble(&ctx);
    EXPECT_EQ(HostData(p).evaluations, 4u);
}

TEST(Param, SetWritesAConstantClampedToTheRange) {
    FunContext* edit = globalCore->editContext;
    SParam<double> d(nullptr, 5.0);
    d.SetRange(0.0, 10.0);
    EXPECT_EQ(d.value, 5.0);
    d.SetFunction([](FunContext*) { return 99.0; });
    // Writing a constant also removes the function; otherwise reads would go on returning 99.
    d.Set(3.5, edit);
    EXPECT_FALSE(d.IsFunction());
    EXPECT_EQ(d.GetDouble(edit), 3.5);
    d.Set(12.0, edit);
    EXPECT_EQ(d.value, 10.0);
    d.Set(-4, edit);
    EXPECT_EQ(d.value, 0.0);
    // A colour written to a scalar is stored as its mean, (1 + 2 + 3) / 3 = 2.
    d.Set(Color(1, 2, 3), edit);
    EXPECT_EQ(d.value, 2.0);

    SParam<int> i(nullptr, 0);
    struct Case {
        double written;
        int stored;
    };
    // Set rounds to the nearest integer, so 2.6 becomes 3, whereas GetInt truncates 2.75 to 2.
    // Values beyond the int range stop at its ends.
    const Case cases[] = {{2.4, 2}, {2.6, 3}, {-2.6, -3}, {1e20, INT_MAX}, {-1e20, INT_MIN}};
    for (const Case& k : cases) {
        i.Set(k.written, edit);
        EXPECT_EQ(i.value, k.stored) << k.written;
    }
    i.SetRange(1, 5);
    i.Set(9, edit);
    EXPECT_EQ(i.value, 5);

    SParam<Color> c(nullptr, Color());
    c.SetRange(Color(0, 0, 0), Color(1, 2, 3));
    // Each channel is clamped against its own bounds: -1 rises to 0, 1.5 stays, and 4 drops to 3.
    c.Set(Color(-1, 1.5, 4), edit);
    EXPECT_EQ(c.value, Color(0, 1.5, 3));
    c.Set(0.5, edit);
    EXPECT_EQ(c.value, Color(0.5));
}

TEST(Param, SetRangeTakesTheBoundsInOrderAndKeepsTheValue) {
    SParam<double> d(nullptr, 20.0);
    // Given in reverse order, the bounds are swapped. The value 20 now lies outside the range and
    // stays there, as clamping happens on writing, not when the range changes.
    d.SetRange(10.0, 0.0);
    EXPECT_EQ(d.minimum, 0.0);
    EXPECT_EQ(d.maximum, 10.0);
    EXPECT_EQ(d.value, 20.0);
}

TEST(Param, SetTellsTheObserversAndKeepsTheContext) {
    SParam<double> d(nullptr, 1.0);
    struct Seen {
        Param* param;
        int what, index;
    };
    std::vector<Seen> seen;
    HostData(d).AddObserver([&](Param* p, int what, int index) { seen.push_back({p, what, index}); });
    d.Set(2.0, globalCore->editContext);
    // The int overload must notify once as well; if it forwarded to another notifying overload and
    // also reported itself, the count would be 3.
    d.Set(3, globalCore->editContext);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].param, &d);
    EXPECT_EQ(seen[0].what, -1);
    EXPECT_EQ(seen[0].index, -1);  // no owner
    EXPECT_EQ(HostData(d).changeNotifications, 2u);
    EXPECT_EQ(HostData(d).lastSetContext, globalCore->editContext);
}

TEST(Param, LoadReadsASavedValueIntoTheRange) {
    // Consumed in order: 0.25 by d, 17 by i, which clamps it to 10, then 1 2 3 by c. The word at
    // the end makes the last Load fail.
    std::istringstream text("0.25 17 1 2 3 oops");
    ZarnInputStream in(text);
    SParam<double> d(nullptr, 0.0);
    // Attached so that the test can see Load remove it, as Set does.
    d.SetFunction([](FunContext*) { return 1.0; });
    SParam<int> i(nullptr, 0);
    i.SetRange(0, 10);
    SParam<Color> c(nullptr, Color());
    EXPECT_TRUE(d.Load(in));
    EXPECT_TRUE(i.Load(in));
    EXPECT_TRUE(c.Load(in));
    EXPECT_EQ(d.value, 0.25);
    EXPECT_FALSE(d.IsFunction());
    EXPECT_EQ(i.value, 10);
    EXPECT_EQ(c.value, Color(1, 2, 3));
    SParam<double> failed(nullptr, 8.0);
    EXPECT_FALSE(failed.Load(in));
    EXPECT_EQ(failed.value, 8.0);
}

TEST(Param, SaveAndLoadRoundTrip) {
    std::stringstream buffer;
    ZarnOutputStream out(buffer);
    // 1/7 has no exact decimal form, so the equality below holds only if enough digits are saved
    // to restore the same double.
    SParam<double> d(nullptr, 1.0 / 7.0);
    SParam<Color> c(nullptr, Color(0.1, 0.2, 0.3));
    d.Save(out);
    c.Save(out);
    ZarnInputStream in(buffer);
    SParam<double> d2(nullptr, 0.0);
    SParam<Color> c2(nullptr, Color());
    ASSERT_TRUE(d2.Load(in));
    ASSERT_TRUE(c2.Load(in));
    EXPECT_EQ(d2.value, 1.0 / 7.0);
    EXPECT_EQ(c2.value, Color(0.1, 0.2, 0.3));
}

TEST(Param, CopyFromTakesValueRangeFunctionAndAttributes) {
    FunContext ctx;
    SParam<double> from(nullptr, 4.0);
    from.SetRange(1.0, 8.0);
    from.name = "Density";
    from.displayKind = 2;
    from.displayFlag = 5;
    from.groupIndex = 1;
    // At altitude 2 this gives 3 while the constant is 4, so the checks can tell that both were
    // copied.
    from.SetFunction([](FunContext* c) { return c->altitude + 1; });
    SParam<double> to(nullptr, 0.0);
    to.CopyFrom(from);
    EXPECT_EQ(to.value, 4.0);
    EXPECT_EQ(to.minimum, 1.0);
    EXPECT_EQ(to.maximum, 8.0);
    EXPECT_EQ(to.name, "Density");
    EXPECT_EQ(to.displayKind, 2);
    EXPECT_EQ(to.displayFlag, 5);
    EXPECT_EQ(to.groupIndex, 1);
    ctx.altitude = 2;
    EXPECT_EQ(to.GetDouble(&ctx), 3.0);
}

TEST(Param, ANaNGivenToAParameterWithARangeIsRefused) {
    // "Shading step" loaded as "nan": no range holds it, so the value before stays, whether the
    // NaN is written or loaded; the stream goes on with the next value.
    std::istringstream text("nan 1 nan 2 0.5");
    ZarnInputStream in(text);
    SParam<double> ranged(nullptr, 100.0);
    ranged.SetRange(0.01, 1e10);
    SParam<Color> rangedColour(nullptr, Color(0.25));
    rangedColour.SetRange(Color(0), Color(1));
    SParam<int> rangedInt(nullptr, 7);
    rangedInt.SetRange(1, 10);
    const double nan = std::nan("");
    // Comparisons with NaN are false, so clamping by less-than and greater-than alone would let it
    // through; it needs a check of its own. The context may be null here.
    ranged.Set(nan, nullptr);
    rangedInt.Set(nan, nullptr);
    // One NaN channel rejects the whole colour; the two valid channels are not stored either.
    rangedColour.Set(Color(0.5, nan, 0.5), nullptr);
    EXPECT_EQ(ranged.value, 100.0);
    EXPECT_EQ(rangedInt.value, 7);
    EXPECT_EQ(rangedColour.value, Color(0.25));
    // A refused write changes nothing, so the observers are not told.
    EXPECT_EQ(HostData(ranged).changeNotifications, 0u);
    // The token was readable, so Load succeeds and moves on even though the value is not kept. The
    // colour then takes "1 nan 2" and the last Load takes 0.5.
    EXPECT_TRUE(ranged.Load(in));
    EXPECT_EQ(ranged.value, 100.0);
    EXPECT_TRUE(rangedColour.Load(in));
    EXPECT_EQ(rangedColour.value, Color(0.25));
    EXPECT_TRUE(ranged.Load(in));
    EXPECT_EQ(ranged.value, 0.5);
    // Without a range a NaN is a value like any other.
    SParam<double> open(nullptr, 1.0);
    open.Set(nan, nullptr);
    EXPECT_TRUE(std::isnan(open.value));
}
