#pragma once
// Where a value sits in the text of a JSON document, found by its path of keys and array items:
// the parser keeps no positions, so the text is walked along the path.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct JsonStep {
    bool item = false;  // an array item (index) rather than an object's key
    std::string key;
    std::size_t index = 0;
};

// The offset of the path's last key (its opening quote), or of the value of a last array item;
// none when the text does not hold the path (or is not plain JSON along it).
std::optional<std::size_t> JsonPathOffset(const std::string& text, const std::vector<JsonStep>& path);
