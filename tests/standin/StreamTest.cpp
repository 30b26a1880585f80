/*
 * Checks that the Zarn streams write numbers as text that reads back to exactly the same value, in
 * the order written. A token that is missing, malformed or out of range makes the read return
 * false, leaves the target alone and turns Good false. The format must not depend on the locale of
 * the underlying stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "host/ZarnStream.h"
#include "tests/common/CommaNumbers.h"

TEST(ZarnStreams, ValuesRoundTripExactly) {
    std::stringstream buffer;
    ZarnOutputStream out(buffer);
    out.WriteInt(-42);
    out.WriteDouble(0.1);
    // The last digit is far down, so a writer using the stream's default six digits would lose it.
    out.WriteDouble(6371000.000000001);
    out.WriteDouble(std::numeric_limits<double>::infinity());
    out.WriteColor(Color(1.0 / 3.0, -2.5, 1e-300));

    ZarnInputStream in(buffer);
    int i = 0;
    double a = 0, b = 0, inf = 0;
    Color c;
    EXPECT_TRUE(in.ReadInt(&i));
    EXPECT_TRUE(in.ReadDouble(&a));
    EXPECT_TRUE(in.ReadDouble(&b));
    EXPECT_TRUE(in.ReadDouble(&inf));
    EXPECT_TRUE(in.ReadColor(&c));
    EXPECT_EQ(i, -42);
    EXPECT_EQ(a, 0.1);
    EXPECT_EQ(b, 6371000.000000001);
    EXPECT_TRUE(std::isinf(inf) && inf > 0);
    EXPECT_EQ(c, Color(1.0 / 3.0, -2.5, 1e-300));
    EXPECT_TRUE(in.Good());
}

TEST(ZarnStreams, ABadOrMissingTokenFailsAndLeavesTheValue) {
    struct Case {
        const char* text;
    };
    // In turn: no token, no number, trailing characters after a number, a value too large for a
    // 32-bit int, and a fraction where an integer is wanted.
    const Case cases[] = {{""}, {"abc"}, {"12x"}, {"99999999999"}, {"1.5"}};
    for (const Case& k : cases) {
        std::istringstream text(k.text);
        ZarnInputStream in(text);
        int v = 7;
        EXPECT_FALSE(in.ReadInt(&v)) << k.text;
        EXPECT_EQ(v, 7) << k.text;
        EXPECT_FALSE(in.Good()) << k.text;
    }
    std::istringstream text("2 x");
    ZarnInputStream in(text);
    double d = 0;
    EXPECT_TRUE(in.ReadDouble(&d));  // an integer token reads as a double
    EXPECT_EQ(d, 2.0);
    Color c(1, 2, 3);
    EXPECT_FALSE(in.ReadColor(&c));
    EXPECT_EQ(c, Color(1, 2, 3));
}

TEST(ZarnStreams, ValuesRoundTripWhateverTheStreamsLocale) {
    std::stringstream buffer;
    buffer.imbue(CommaNumbersLocale());
    ZarnOutputStream out(buffer);
    out.WriteInt(1234567);
    out.WriteDouble(2500.5);
    // The exact text shows one value per line, with no digit grouping and a point as the decimal
    // mark, despite the imbued locale.
    EXPECT_EQ(buffer.str(), "1234567\n2500.5\n");
    ZarnInputStream in(buffer);
    int i = 0;
    double d = 0;
    EXPECT_TRUE(in.ReadInt(&i));
    EXPECT_TRUE(in.ReadDouble(&d));
    EXPECT_EQ(i, 1234567);
    EXPECT_EQ(d, 2500.5);
}
