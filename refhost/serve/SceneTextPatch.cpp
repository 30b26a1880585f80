/*
 * Turns an edited scene into replacements of byte ranges in the scene's text. Spans walks a copy
 * with the comments blanked and builds a tree of Nodes that hold offsets; Patcher goes down that
 * tree beside the edited JSON and records a Replacement where the two differ. Apply then carries
 * these out on the text that still has its comments, which works only while both texts share the
 * same offsets. Patch records against the unchanged text, so it must be done before Apply runs.
 */
#include "refhost/serve/SceneTextPatch.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "refhost/scene/SceneError.h"
#include "refhost/scene/SceneText.h"

using nlohmann::ordered_json;

namespace {

// A value of the text: where it stands, and for an object its members, for an array its items.
struct Node {
    // Half open: begin is the value's first byte, end is one past its last, with no surrounding
    // space.
    std::size_t begin = 0, end = 0;
    char kind = 0;  // '{', '[', or 0 for any other value
    struct Member {
        std::string key;
        // The offset of the key's opening quote, where cutting the member out starts.
        std::size_t keyBegin = 0;
        std::unique_ptr<Node> value;
    };
    // In the text's order; a key written twice stands here twice, and both copies are patched to
    // the one edited value.
    std::vector<Member> members;
    std::vector<std::unique_ptr<Node>> items;
};

// Reads the values' places from text whose comments are blanked (so that every offset is the
// file's own). The text has passed the JSON reader, so only its shape is followed here.
class Spans {
public:
    explicit Spans(const std::string& text) : text(text) {}

    std::unique_ptr<Node> Value() {
        skipSpace();
        auto node = std::make_unique<Node>();
        node->begin = at;
        const char c = peek();
        if (c == '{') {
            node->kind = '{';
            object(*node);
        } else if (c == '[') {
            node->kind = '[';
            array(*node);
        } else if (c == '"') {
            string();
        } else {
            // Numbers, true, false and null: a run such as -1.5e+3 is only measured here, not
            // checked.
            while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                        text[at] == '+' || text[at] == '.'))
                ++at;
        }
        node->end = at;
        return node;
    }

private:
    char peek() const { return at < text.size() ? text[at] : '\0'; }
    void skipSpace() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    void expect(char c) {
        skipSpace();
        if (peek() != c) throw SceneError(std::string("the scene's text: expected '") + c + "'");
        ++at;
    }
    std::string string() {
        // A backslash moves two bytes on, so the escaped quote in "a\"b" does not end the string.
        const std::size_t begin = at++;
        while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
        ++at;
        return ordered_json::parse(text.substr(begin, at - begin)).get<std::string>();
    }
    void object(Node& node) {
        expect('{');
        skipSpace();
        while (peek() != '}') {
            Node::Member member;
            member.keyBegin = at;
            member.key = string();
            expect(':');
            member.value = Value();
            node.members.push_back(std::move(member));
            skipSpace();
            if (peek() == ',') ++at;
            skipSpace();
        }
        ++at;
    }
    void array(Node& node) {
        expect('[');
        skipSpace();
        while (peek() != ']') {
            node.items.push_back(Value());
            skipSpace();
            if (peek() == ',') ++at;
            skipSpace();
        }
        ++at;
    }

    const std::string& text;
    std::size_t at = 0;
};

// Bytes begin up to end of the original text give way to text: an empty range inserts, an empty
// text deletes.
struct Replacement {
    std::size_t begin, end;
    std::string text;
};

// A value written anew: on one line, with a space after each comma and colon.
std::string valueText(const ordered_json& value) {
    // dump() alone would give {"a":[1,2]}; recursing through the containers gives {"a": [1, 2]}.
    if (value.is_object()) {
        std::string out = "{";
        for (auto it = value.begin(); it != value.end(); ++it)
            out += (it == value.begin() ? "" : ", ") + ordered_json(it.key()).dump() + ": " + valueText(it.value());
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + valueText(value[i]);
        return out + "]";
    }
    return value.dump();
}

class Patcher {
public:
    explicit Patcher(const std::string& blank) : blank(blank) {}

    void Patch(const Node& node, const ordered_json& edited) {
        if (same(node, edited)) return;
        if (node.kind == '{' && edited.is_object()) return patchObject(node, edited);
        // Items are paired by index, so an array whose length changed is rewritten whole below, as
        // is a value whose kind changed.
        if (node.kind == '[' && edited.is_array() && edited.size() == node.items.size()) {
            for (std::size_t i = 0; i < node.items.size(); ++i) Patch(*node.items[i], edited[i]);
            return;
        }
        replacements.push_back({node.begin, node.end, valueText(edited)});
    }

    std::string Apply(std::string text) {
        // Working from the back keeps the earlier offsets good: a longer text put in at 20 does
        // not move a range at 5.
        std::sort(replacements.begin(), replacements.end(),
                  [](const Replacement& a, const Replacement& b) { return a.begin > b.begin; });
        for (const Replacement& r : replacements) text.replace(r.begin, r.end - r.begin, r.text);
        return text;
    }

private:
    bool same(const Node& node, const ordered_json& edited) const {
        // Compared as values, so 1e3 in the text equals an edited 1000 and keeps its spelling.
        // Objects in another key order count as different, but going through their members then
        // records nothing.
        return ordered_json::parse(blank.substr(node.begin, node.end - node.begin)) == edited;
    }

    void patchObject(const Node& node, const ordered_json& edited) {
        const auto& members = node.members;
        const auto kept = [&](std::size_t i) { return edited.contains(members[i].key); };
        // A member taken out goes with the comma and spacing after it, so that comments stay with
        // the members they follow; those after the last one kept go with the comma before them.
        std::size_t tail = members.size();
        while (tail > 0 && !kept(tail - 1)) --tail;
        // Member tail - 1 is kept, so one taken out below tail has a successor and i + 1 stays in
        // range.
        for (std::size_t i = 0; i < tail; ++i) {
            if (kept(i))
                Patch(*members[i].value, edited[members[i].key]);
            else
                replacements.push_back({members[i].keyBegin, members[i + 1].keyBegin, ""});
        }
        if (tail < members.size()) {
            // Taking b out of {"a": 1, "b": 2} cuts from after the 1 to after the 2, leaving {"a":
            // 1}.
            const std::size_t from = tail > 0 ? members[tail - 1].value->end : members.front().keyBegin;
            replacements.push_back({from, members.back().value->end, ""});
        }
        std::string added;
        for (auto it = edited.begin(); it != edited.end(); ++it) {
            const bool known =
                std::any_of(members.begin(), members.end(), [&](const Node::Member& m) { return m.key == it.key(); });
            if (!known) added += separator(node) + ordered_json(it.key()).dump() + ": " + valueText(it.value());
        }
        if (added.empty()) return;
        if (tail == 0) {
            // With no member left before it, the first added key must lose its separator, which
            // ends at the first quote.
            replacements.push_back({node.begin + 1, node.begin + 1, added.substr(added.find('"'))});
            return;
        }
        // This is where a cut of the tail ends, even if the last member goes; the insertion begins
        // later than the cut, so it is applied first and survives.
        const std::size_t last = members.back().value->end;
        replacements.push_back({last, last, added});
    }

    // What goes before an added member: a comma, then the spacing the object's first member has.
    std::string separator(const Node& node) const {
        if (node.members.empty()) return ", ";
        // Read from the blanked copy, so a comment before the first member is not repeated before
        // the added ones.
        const std::string lead = blank.substr(node.begin + 1, node.members.front().keyBegin - node.begin - 1);
        return "," + (lead.find('\n') == std::string::npos ? std::string(" ") : lead);
    }

    const std::string& blank;
    std::vector<Replacement> replacements;
};

}  // namespace

std::string PatchSceneText(const std::string& text, const ordered_json& edited, const std::string& file) {
    const std::string blank = BlankComments(text, file);
    Spans spans(blank);
    const std::unique_ptr<Node> root = spans.Value();
    Patcher patcher(blank);
    patcher.Patch(*root, edited);
    return patcher.Apply(text);
}
