/*
 * Walks JSON text along a path to find where a value is written. JsonPathOffset keeps the offset
 * of the current container; for each step findKey or findItem hops over the earlier siblings with
 * skipValue and skipString and gives the next value's first character. Text that breaks off or
 * lacks an expected mark ends the walk without a result. Skipped values are measured, not
 * validated, and what follows the target is not looked at.
 */
#include "refhost/scene/JsonPosition.h"

#include <cctype>

namespace {

std::size_t skipSpace(const std::string& text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// From an opening quote to just past the closing one; npos when the string is not closed.
std::size_t skipString(const std::string& text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        // An escape takes the next character with it, so that \" does not close the string.
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return std::string::npos;
}

// From a value's first character to just past it; npos when the text ends first.
std::size_t skipValue(const std::string& text, std::size_t at) {
    if (at >= text.size()) return std::string::npos;
    if (text[at] == '"') return skipString(text, at);
    if (text[at] != '{' && text[at] != '[') {
        // A number, true, false or null ends before a comma, a closing bracket or a space. At the
        // end of the text this gives text.size(), not npos.
        while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
               !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        return at;
    }
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            // Strings are jumped as a whole, so brackets inside them do not change the depth.
            at = skipString(text, at);
            if (at == std::string::npos) return at;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        // Both kinds of bracket share one counter: in [{}] the depth goes 1, 2, 1, 0, and the
        // result is 4, just past the last one.
        if ((c == '}' || c == ']') && --depth == 0) return at + 1;
        ++at;
    }
    return std::string::npos;
}

// Within the object at `at`: the key's opening quote and its value's first character.
bool findKey(const std::string& text, std::size_t at, const std::string& key, std::size_t* keyAt,
             std::size_t* valueAt) {
    if (at >= text.size() || text[at] != '{') return false;
    at = skipSpace(text, at + 1);
    while (at < text.size() && text[at] == '"') {
        const std::size_t end = skipString(text, at);
        if (end == std::string::npos) return false;
        // The text between the quotes is compared as written, so a key spelled with escapes does
        // not match. For "eye" at offset 10, end is 15 and the length 15 - 10 - 2 = 3.
        const bool same = text.compare(at + 1, end - at - 2, key) == 0 && end - at - 2 == key.size();
        std::size_t value = skipSpace(text, end);
        if (value >= text.size() || text[value] != ':') return false;
        value = skipSpace(text, value + 1);
        if (same) {
            *keyAt = at;
            *valueAt = value;
            return true;
        }
        at = skipValue(text, value);
        if (at == std::string::npos) return false;
        at = skipSpace(text, at);
        if (at >= text.size() || text[at] != ',') return false;
        at = skipSpace(text, at + 1);
    }
    return false;
}

// Within the array at `at`: the first character of item `index`.
bool findItem(const std::string& text, std::size_t at, std::size_t index, std::size_t* valueAt) {
    if (at >= text.size() || text[at] != '[') return false;
    at = skipSpace(text, at + 1);
    for (std::size_t i = 0; i < index; ++i) {
        at = skipValue(text, at);
        if (at == std::string::npos) return false;
        at = skipSpace(text, at);
        if (at >= text.size() || text[at] != ',') return false;
        at = skipSpace(text, at + 1);
    }
    // Catches an index equal to the number of items, including index 0 of an empty array; larger
    // ones fail at the missing comma above.
    if (at >= text.size() || text[at] == ']') return false;
    *valueAt = at;
    return true;
}

}  // namespace

// In {"a": [1, 22]} the path a gives 1, its opening quote, and the path a, item 1 gives 10, the
// first digit of 22.
std::optional<std::size_t> JsonPathOffset(const std::string& text, const std::vector<JsonStep>& path) {
    std::size_t at = skipSpace(text, 0);
    // An empty path returns this: the first character of the document that is not a space.
    std::size_t found = at;
    for (const JsonStep& step : path) {
        std::size_t value = 0;
        if (step.item) {
            if (!findItem(text, at, step.index, &value)) return std::nullopt;
            found = value;
        } else if (!findKey(text, at, step.key, &found, &value)) {
            return std::nullopt;
        }
        // The walk goes on from the value, even when found stays at the key's quote.
        at = value;
    }
    return found;
}
