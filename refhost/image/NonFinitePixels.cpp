/*
 * Counts the pixels with a NaN or infinite channel in one scan from the top row, remembers where
 * the first one lies, and words the result for a message.
 */
#include "refhost/image/NonFinitePixels.h"

#include <cmath>

namespace {
bool isFinite(const Color& c) { return std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue); }
}  // namespace

std::string NonFinitePixels::Describe() const {
    return std::to_string(count) + " of " + std::to_string(total) + " pixels " + (count == 1 ? "is" : "are") +
           " not finite (NaN or infinite), the first at column " + std::to_string(firstColumn) + ", row " +
           std::to_string(firstRow);
}

NonFinitePixels FindNonFinitePixels(const Image& image) {
    NonFinitePixels found;
    // Widened before multiplying: 50000 x 50000 is 2500000000, too large for a 32-bit int.
    found.total = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            if (isFinite(image.At(column, row))) continue;
            // The old count is 0 only at the first hit, so later ones leave its position alone.
            if (found.count++ == 0) {
                found.firstColumn = column;
                found.firstRow = row;
            }
        }
    return found;
}
