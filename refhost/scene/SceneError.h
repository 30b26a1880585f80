#pragma once
// A fault in a scene file, with the file, the field and (where known) the line.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/scene/JsonPosition.h"

class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a value sits in a scene file, for messages: the file, its text (to find lines) and the
// path of fields leading to the value, e.g. atmosphere.parameters."Shadows/Density".
class SceneLocation {
public:
    using Text = std::shared_ptr<const std::string>;
    SceneLocation(Text file, Text text) : file(std::move(file)), text(std::move(text)) {}

    // Paths set from the command line: a fault at or below one names --set instead of a line.
    SceneLocation WithEdits(std::shared_ptr<const std::vector<std::string>> editedPaths) const;

    SceneLocation Field(const std::string& name) const;
    SceneLocation Item(std::size_t index) const;

    // "FILE: line N: PATH: problem". The parser keeps no positions of values, so the line is
    // found by the path's keys, and only given where that cannot be mistaken: keys searched in
    // order through objects; through arrays, the text walked along the path's keys and items,
    // else a last key that occurs once in the file.
    [[noreturn]] void Fail(const std::string& problem) const;
    std::string Describe() const;
    const std::string& Path() const { return path; }

private:
    int lineOfKey() const;
    bool edited() const;

    Text file;
    Text text;
    std::string path;
    std::vector<std::string> keys;  // the object keys along the path
    std::vector<JsonStep> steps;    // the keys and the array items along the path
    bool throughArray = false;      // the path passes an array item
    std::shared_ptr<const std::vector<std::string>> editedPaths;
};
