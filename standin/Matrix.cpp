/*
 * Inverts a 4x4 matrix in place: the row operations that turn a copy of it into the identity are
 * applied to an identity matrix as well, which thereby becomes the inverse.
 */
#include "host/Matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr int kSize = 4;
// A pivot this small against the largest entry means the rows are dependent.
constexpr double kSingularRatio = 1e-14;

double largestEntry(const double (&a)[kSize][kSize]) {
    double largest = 0;
    for (const auto& row : a)
        for (double v : row) largest = std::max(largest, std::fabs(v));
    return largest;
}

int pivotRow(const double (&a)[kSize][kSize], int column) {
    int best = column;
    for (int r = column + 1; r < kSize; ++r)
        if (std::fabs(a[r][column]) > std::fabs(a[best][column])) best = r;
    return best;
}

void scaleRow(double (&row)[kSize], double s) {
    for (double& v : row) v *= s;
}

// row -= factor * source
void subtractRow(double (&row)[kSize], const double (&source)[kSize], double factor) {
    for (int c = 0; c < kSize; ++c) row[c] -= factor * source[c];
}
}  // namespace

// Gauss-Jordan elimination with partial pivoting on a working copy, so that a singular matrix
// leaves this one untouched.
bool Matrix::Invert() {
    double a[kSize][kSize];
    double inverse[kSize][kSize] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::copy(&m[0][0], &m[0][0] + kSize * kSize, &a[0][0]);
    // Relative to the matrix's own scale, so small entries alone do not make it singular: a
    // largest entry of 1e-20 gives a threshold of 1e-34.
    const double threshold = largestEntry(a) * kSingularRatio;
    // An all-zero matrix stops here with threshold 0, and one with an infinite entry with an
    // infinite threshold.
    if (!(threshold > 0) || !std::isfinite(threshold)) return false;

    for (int column = 0; column < kSize; ++column) {
        const int pivot = pivotRow(a, column);
        // Written as a negation so that a NaN pivot is rejected too.
        if (!(std::fabs(a[pivot][column]) > threshold)) return false;
        std::swap(a[pivot], a[column]);
        std::swap(inverse[pivot], inverse[column]);
        const double s = 1.0 / a[column][column];
        scaleRow(a[column], s);
        scaleRow(inverse[column], s);
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed afterwards.
        for (int r = 0; r < kSize; ++r) {
            if (r == column) continue;
            const double factor = a[r][column];
            subtractRow(a[r], a[column], factor);
            subtractRow(inverse[r], inverse[column], factor);
        }
    }
    std::copy(&inverse[0][0], &inverse[0][0] + kSize * kSize, &m[0][0]);
    return true;
}
