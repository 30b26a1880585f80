/*
 * Checks Matrix::Invert, which replaces a 4x4 matrix with its inverse in place and returns true,
 * or returns false for a singular one. The cases run from an inverse worked out by hand, through a
 * permutation, to a general matrix that product multiplies back and expectIdentity judges. Since
 * Invert overwrites its object, tests that still need the original invert a copy.
 */
#include <gtest/gtest.h>

#include "host/Matrix.h"

namespace {
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // A new Matrix starts as the identity, so the entry is cleared before the sum is built
            // up in it.
            p.m[r][c] = 0;
            for (int k = 0; k < 4; ++k) p.m[r][c] += a.m[r][k] * b.m[k][c];
        }
    return p;
}

void expectIdentity(const Matrix& p) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.m[r][c], r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
}
}  // namespace

TEST(Matrix, InvertsAScaleAndTranslation) {
    // Only six entries are set; the bottom row (0, 0, 0, 1) comes from the identity a new Matrix
    // holds.
    Matrix a;
    a.m[0][0] = 2;
    a.m[1][1] = 4;
    a.m[2][2] = 0.5;
    a.m[0][3] = 3;
    a.m[1][3] = -8;
    a.m[2][3] = 1;
    ASSERT_TRUE(a.Invert());
    // By hand: scale 1/2, 1/4, 2 and translation -(3/2), 8/4, -(1*2).
    const double expected[4][4] = {{0.5, 0, 0, -1.5}, {0, 0.25, 0, 2}, {0, 0, 2, -2}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(a.m[r][c], expected[r][c]) << r << "," << c;
}

TEST(Matrix, NeedsPivotingWhenTheDiagonalStartsAtZero) {
    // A permutation: rows cycled, so every leading diagonal entry is zero.
    Matrix a;
    const double rows[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a.m[r][c] = rows[r][c];
    Matrix inverse = a;
    ASSERT_TRUE(inverse.Invert());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(inverse.m[r][c], rows[c][r]);  // its transpose
}

TEST(Matrix, GeneralMatrixTimesItsInverseIsIdentity) {
    Matrix a;
    const double rows[4][4] = {{4, 7, 2, 3}, {0, 5, -1, 2}, {3, 1, 6, -4}, {2, -3, 1, 8}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a.m[r][c] = rows[r][c];
    Matrix inverse = a;
    ASSERT_TRUE(inverse.Invert());
    expectIdentity(product(a, inverse));
    expectIdentity(product(inverse, a));
}

TEST(Matrix, SingularMatrixIsLeftUnchanged) {
    Matrix a;
    // The second row is twice the first, so no inverse exists. The first column still offers a
    // pivot, so an elimination could begin and change entries before failing; the comparison below
    // catches that.
    const double rows[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 1, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a.m[r][c] = rows[r][c];
    EXPECT_FALSE(a.Invert());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(a.m[r][c], rows[r][c]);

    // Here not even the first column has a usable pivot.
    Matrix zero;
    for (auto& row : zero.m)
        for (double& v : row) v = 0;
    EXPECT_FALSE(zero.Invert());
}
