#pragma once
// Pixels of a finished image whose colour is not a number in some channel (NaN or infinite). A
// PNG would show them as black without a word, so a run counts them and says where they begin;
// an image with no finite pixel at all is a failed render, not a picture.
#include <cstdint>
#include <string>

#include "refhost/image/Image.h"

struct NonFinitePixels {
    std::uint64_t count = 0;
    std::uint64_t total = 0;  // pixels in the image
    int firstColumn = -1;     // the first in scan order (rows from the top, left to right)
    int firstRow = -1;

    bool Any() const { return count > 0; }
    bool All() const { return total > 0 && count == total; }
    // "3 of 48 pixels are not finite (NaN or infinite), the first at column 5, row 0"
    std::string Describe() const;
};

NonFinitePixels FindNonFinitePixels(const Image& image);
