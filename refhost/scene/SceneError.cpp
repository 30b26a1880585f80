/*
 * Builds the path of a value step by step and turns it into the place named in an error message.
 * Field and Item return extended copies, so one location can serve as the start of many. Describe
 * prefers --set for values set on the command line, then a line found in the text, and otherwise
 * gives file and path alone.
 */
#include "refhost/scene/SceneError.h"

#include <algorithm>
#include <cctype>

namespace {
// Names with other characters are quoted in the path, so that a '.' inside one does not look like
// a step.
bool isPlainName(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}
}  // namespace

SceneLocation SceneLocation::WithEdits(std::shared_ptr<const std::vector<std::string>> paths) const {
    SceneLocation location = *this;
    location.editedPaths = std::move(paths);
    return location;
}

bool SceneLocation::edited() const {
    if (!editedPaths) return false;
    // An edit covers its own path and what lies below it: camera covers camera.x but not cameras.
    for (const std::string& p : *editedPaths)
        if (path == p || (path.compare(0, p.size(), p) == 0 && (path[p.size()] == '.' || path[p.size()] == '[')))
            return true;
    return false;
}

SceneLocation SceneLocation::Field(const std::string& name) const {
    SceneLocation field = *this;
    std::string quoted = isPlainName(name) ? name : "\"" + name + "\"";
    field.path = path.empty() ? quoted : path + "." + quoted;
    field.keys.push_back(name);
    field.steps.push_back({false, name, 0});
    return field;
}

SceneLocation SceneLocation::Item(std::size_t index) const {
    SceneLocation item = *this;
    item.path = path + "[" + std::to_string(index) + "]";
    item.throughArray = true;
    item.steps.push_back({true, "", index});
    return item;
}

// Returns 0 for an unknown line, which Describe leaves out.
int SceneLocation::lineOfKey() const {
    if (keys.empty() || !text) return 0;
    auto quotedKey = [](const std::string& k) { return "\"" + k + "\""; };
    std::size_t at = std::string::npos;
    if (!throughArray) {
        at = 0;
        for (const std::string& k : keys) {
            at = text->find(quotedKey(k), at);
            if (at == std::string::npos) return 0;
        }
    } else if (const std::optional<std::size_t> walked = JsonPathOffset(*text, steps)) {
        at = *walked;
    } else {
        // The walk found nothing: the last key will do if it occurs once, since with a second
        // occurrence the line could be wrong.
        const std::string needle = quotedKey(keys.back());
        at = text->find(needle);
        if (at == std::string::npos || text->find(needle, at + 1) != std::string::npos) return 0;
    }
    return 1 + static_cast<int>(std::count(text->begin(), text->begin() + static_cast<long>(at), '\n'));
}

std::string SceneLocation::Describe() const {
    std::string where = file ? *file : std::string("scene");
    if (edited())
        where += ": --set";
    else if (int line = lineOfKey())
        where += ": line " + std::to_string(line);
    if (!path.empty()) where += ": " + path;
    return where;
}

void SceneLocation::Fail(const std::string& problem) const { throw SceneError(Describe() + ": " + problem); }
