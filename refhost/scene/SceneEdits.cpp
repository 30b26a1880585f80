/*
 * Sorts command-line assignments into scene edits and atmosphere parameters, and writes the edits
 * into the JSON tree. IsSceneEdit decides by the leading name, ParseSceneEdit cuts path from
 * value, and ApplySceneEdits breaks the path into steps and walks them with stepInto. A malformed
 * path is therefore reported when the edit is applied, not when it is parsed.
 */
#include "refhost/scene/SceneEdits.h"

#include <cstdlib>

#include "refhost/scene/SceneError.h"

using nlohmann::json;

namespace {

const char* const kSections[] = {"planet", "background", "camera", "lights", "atmosphere", "animation", "sampling"};

// One step of a path: a key of an object or an item of an array.
struct Step {
    bool item = false;
    std::string key;
    std::size_t index = 0;
};

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
    throw SceneError("--set " + path + ": " + problem);
}

// Expects at on the '[' and leaves it after the ']'. For lights[12].x, at goes from 6 to 10 and 12
// is returned. A missing ']' gives empty digits and so fails like [] does.
std::size_t readIndex(const std::string& path, std::size_t& at) {
    const std::size_t close = path.find(']', at);
    const std::string digits = close == std::string::npos ? std::string() : path.substr(at + 1, close - at - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        fail(path, "expected an item number in [ ], e.g. lights[0]");
    at = close + 1;
    return static_cast<std::size_t>(std::strtoul(digits.c_str(), nullptr, 10));
}

std::string readKey(const std::string& path, std::size_t& at) {
    // Quotes let a key hold '.' or '[', as in "a.b"; there is no escape for a quote inside.
    if (path[at] == '"') {
        const std::size_t close = path.find('"', at + 1);
        if (close == std::string::npos) fail(path, "a quoted name is not closed");
        std::string key = path.substr(at + 1, close - at - 1);
        at = close + 1;
        return key;
    }
    const std::size_t end = path.find_first_of(".[", at);
    std::string key = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? path.size() : end;
    if (key.empty()) fail(path, "expected a field name");
    return key;
}

std::vector<Step> stepsOf(const std::string& path) {
    std::vector<Step> steps;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '[') {
            Step s;
            s.item = true;
            s.index = readIndex(path, at);
            steps.push_back(s);
            continue;
        }
        // A '.' needs a step before it and a key after it: .a, a. and a..b fail.
        if (path[at] == '.') {
            if (steps.empty()) fail(path, "expected a field name");
            ++at;
        }
        if (at >= path.size()) fail(path, "expected a field name after the last '.'");
        Step s;
        s.key = readKey(path, at);
        steps.push_back(s);
    }
    return steps;
}

// Moves one level down: a null node turns into the object or array the step asks for, and a
// missing key is added as null, which the next step can shape in turn.
json* stepInto(json* node, const Step& step, const std::string& path) {
    if (!step.item) {
        if (node->is_null()) *node = json::object();
        if (!node->is_object()) fail(path, "\"" + step.key + "\" is a field of something that is not an object");
        return &(*node)[step.key];
    }
    if (node->is_null()) *node = json::array();
    if (!node->is_array())
        fail(path, "[" + std::to_string(step.index) + "] is an item of something that is not an array");
    // With 2 items, [2] appends a null and returns it, while [3] fails, so an edit cannot leave a
    // gap.
    if (step.index > node->size())
        fail(path, "the array has " + std::to_string(node->size()) + " items; expected an item from 0 to " +
                       std::to_string(node->size()) + " (one past the end adds one)");
    if (step.index == node->size()) node->push_back(json());
    return &(*node)[step.index];
}

}  // namespace

bool IsSceneEdit(const std::string& assignment) {
    const std::string name = assignment.substr(0, assignment.find('='));
    for (const char* section : kSections) {
        const std::string s = section;
        // The name must end after the section or go on with '.' or '[': camera.x matches,
        // cameraShake does not and stays a parameter.
        if (name.compare(0, s.size(), s) == 0 &&
            (name.size() == s.size() || name[s.size()] == '.' || name[s.size()] == '['))
            return true;
    }
    return false;
}

CommandLineEdits SplitCommandLineEdits(const std::vector<std::string>& assignments) {
    CommandLineEdits edits;
    for (const std::string& assignment : assignments) {
        if (IsSceneEdit(assignment))
            edits.scene.push_back(ParseSceneEdit(assignment));
        else
            edits.parameters.push_back(assignment);
    }
    return edits;
}

SceneEdit ParseSceneEdit(const std::string& assignment) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) fail(assignment, "expected PATH=VALUE");
    SceneEdit edit{assignment.substr(0, equals), json()};
    const std::string text = assignment.substr(equals + 1);
    try {
        // 30 becomes a number and [1,0,0] an array. A number such as 1e999 raises out_of_range,
        // caught ahead of its base class, or it would be kept as a string.
        edit.value = json::parse(text);
    } catch (const json::out_of_range&) {
        fail(edit.path, "the number " + text + " is too large for a double; expected a finite number");
    } catch (const json::exception&) {
        edit.value = text;  // not JSON: a string, such as an expression
    }
    return edit;
}

// A later edit overwrites an earlier one on the same path and may build on an item that one added.
// When one throws, those before it have already changed root.
std::vector<std::string> ApplySceneEdits(json& root, const std::vector<SceneEdit>& edits) {
    std::vector<std::string> paths;
    for (const SceneEdit& edit : edits) {
        json* node = &root;
        // Needs no file or text, as it serves only to spell the path the way SceneLocation does:
        // camera."x" comes back as camera.x.
        SceneLocation where(nullptr, nullptr);
        for (const Step& step : stepsOf(edit.path)) {
            node = stepInto(node, step, edit.path);
            where = step.item ? where.Item(step.index) : where.Field(step.key);
        }
        *node = edit.value;
        paths.push_back(where.Path());
    }
    return paths;
}
