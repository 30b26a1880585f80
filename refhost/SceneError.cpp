#include "refhost/SceneError.h"

#include <algorithm>
#include <cctype>

namespace {
bool isPlainName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
}
}  // namespace

SceneLocation SceneLocation::Field(const std::string& name) const {
    std::string quoted = isPlainName(name) ? name : "\"" + name + "\"";
    return SceneLocation(file, text, path.empty() ? quoted : path + "." + quoted, name);
}

// Keeps the key, so an item still reports the line of its array.
SceneLocation SceneLocation::Item(std::size_t index) const {
    return SceneLocation(file, text, path + "[" + std::to_string(index) + "]", key);
}

// The parser keeps no positions for values; a key written once in the file still names its line.
int SceneLocation::lineOfKey() const {
    if (key.empty() || !text) return 0;
    const std::string needle = "\"" + key + "\"";
    std::size_t first = text->find(needle);
    // A key found twice can't be pinned to one line; 0 makes Describe leave the line out.
    if (first == std::string::npos || text->find(needle, first + 1) != std::string::npos) return 0;
    return 1 + static_cast<int>(std::count(text->begin(), text->begin() + static_cast<long>(first), '\n'));
}

std::string SceneLocation::Describe() const {
    std::string where = file ? *file : std::string("scene");
    if (int line = lineOfKey()) where += ": line " + std::to_string(line);
    if (!path.empty()) where += ": " + path;
    return where;
}

void SceneLocation::Fail(const std::string& problem) const {
    throw SceneError(Describe() + ": " + problem);
}
