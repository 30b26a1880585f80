/*
 * Prepares scene text for the JSON reader in two passes. BlankComments has to come first, as the
 * scanner behind CheckKeysAndNumbers stops quietly at a '/' outside a string and would miss the
 * faults after it. The scanner takes one token at a time without building values, and its stack of
 * open objects and arrays tells which field it is reading. It throws at the first fault, and at
 * text it cannot follow it simply ends.
 */
#include "refhost/scene/SceneText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "refhost/scene/SceneError.h"

namespace {

int lineAt(const std::string& text, std::size_t at) {
    int line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

// Skips a string starting at its opening quote; returns the index after the closing one.
std::size_t endOfString(const std::string& text, std::size_t at) {
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // An unclosed string runs to the end of the text.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// One object or array being read, with what the next value's place in it is.
struct Container {
    bool object = false;
    std::map<std::string, int> keyLines;  // objects: each key and its line
    std::string key;                      // objects: the key of the value being read
    std::size_t index = 0;                // arrays: the item being read
};

class Scanner {
public:
    Scanner(const std::string& text, const std::string& file) : text(text), file(file) {}

    void Run() {
        while (skipSpace() && step()) {}
    }

private:
    bool skipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
        return at < text.size();
    }

    // One token; false where the text stops being JSON this scanner follows.
    bool step() {
        const char c = text[at];
        if (c == '{' || c == '[') {
            Container opened;
            opened.object = c == '{';
            stack.push_back(opened);
            ++at;
        } else if (c == '}' || c == ']') {
            // A closing bracket with nothing open is not JSON, so the scan ends without an error;
            // a stray comma below does the same.
            if (stack.empty()) return false;
            stack.pop_back();
            ++at;
        } else if (c == ',') {
            if (stack.empty()) return false;
            // The comma moves an array on to its next item; in an object the next key does that.
            if (!stack.back().object) ++stack.back().index;
            ++at;
        } else if (c == '"') {
            readString();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            readNumber();
        } else if (c == ':') {
            ++at;
        } else if (c >= 'a' && c <= 'z') {
            while (at < text.size() && text[at] >= 'a' && text[at] <= 'z') ++at;
        } else {
            return false;
        }
        return true;
    }

    void readString() {
        const std::size_t start = at;
        at = endOfString(text, at);
        std::size_t next = at;
        while (next < text.size() &&
               (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
            ++next;
        // A string is a key only directly inside an object and before a ':'. That ':' also shows
        // the string was closed, so a quote can be cut off both ends: "camera" with its quotes is
        // 8 characters and gives a key of 6.
        const bool isKey = !stack.empty() && stack.back().object && next < text.size() && text[next] == ':';
        if (isKey) takeKey(text.substr(start + 1, at - start - 2), lineOf(start));
    }

    void takeKey(const std::string& key, int line) {
        Container& object = stack.back();
        // Set before the test for a repeat, so that pathHere names the repeated key.
        object.key = key;
        // emplace leaves an existing entry alone, so first->second is still the line of the first
        // occurrence.
        auto [first, fresh] = object.keyLines.emplace(key, line);
        if (!fresh)
            throw SceneError(file + ": line " + std::to_string(line) + ": " + pathHere() +
                             ": given twice, first on line " + std::to_string(first->second) +
                             "; expected each field once");
    }

    void readNumber() {
        const std::size_t start = at;
        // Takes the characters a number may contain without checking their order; a malformed
        // number is left to the JSON reader.
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                    text[at] == '+' || text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
            ++at;
        const std::string number = text.substr(start, at - start);
        const double value = std::strtod(number.c_str(), nullptr);
        // strtod gives infinity for a number such as 1e999; one too close to zero is not a fault
        // here.
        if (std::isinf(value))
            throw SceneError(file + ": line " + std::to_string(lineOf(start)) + ": " + pathHere() + ": the number " +
                             number + " is too large for a double; expected a finite number");
    }

    // Lines are counted as the scan moves on, so a long file costs one pass.
    int lineOf(std::size_t position) {
        // Counting never goes back, so positions must be asked for in rising order, as the starts
        // of successive tokens are.
        for (; counted < position && counted < text.size(); ++counted) line += text[counted] == '\n';
        return line;
    }

    // The field being read, written as every other message writes it.
    std::string pathHere() const {
        SceneLocation where(std::make_shared<const std::string>(file), nullptr);
        // Goes from the outermost container inwards: key lights, item 1, key type gives
        // lights[1].type.
        for (const Container& c : stack) where = c.object ? where.Field(c.key) : where.Item(c.index);
        return where.Path();
    }

    const std::string& text;
    const std::string& file;
    std::size_t at = 0;
    std::size_t counted = 0;  // lines are counted up to here
    int line = 1;
    std::vector<Container> stack;
};

}  // namespace

std::string BlankComments(const std::string& text, const std::string& file) {
    std::string blanked = text;
    std::size_t i = 0;
    while (i < blanked.size()) {
        if (blanked[i] == '"') {
            i = endOfString(blanked, i);
        } else if (blanked.compare(i, 2, "//") == 0) {
            for (; i < blanked.size() && blanked[i] != '\n'; ++i) blanked[i] = ' ';
        } else if (blanked.compare(i, 2, "/*") == 0) {
            const std::size_t close = blanked.find("*/", i + 2);
            if (close == std::string::npos)
                throw SceneError(file + ": line " + std::to_string(lineAt(blanked, i)) +
                                 ": the comment /* is not closed; expected */");
            for (; i < close + 2; ++i)
                if (blanked[i] != '\n') blanked[i] = ' ';
        } else {
            ++i;
        }
    }
    return blanked;
}

void CheckKeysAndNumbers(const std::string& text, const std::string& file) { Scanner(text, file).Run(); }
