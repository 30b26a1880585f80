/*
 * Converts single JSON values into the types the scene uses, checking their shape on the way. A
 * fault ends in SceneLocation::Fail, which throws, so the code after a check may rely on it. The
 * readers of vectors, colours and knots build on ReadNumber and pass it the location of the item,
 * so the message points there. ReadColourSource chooses between a constant and a compiled
 * expression.
 */
#include "refhost/scene/SceneValues.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <sstream>

#include "loader/ListingText.h"

using nlohmann::json;

std::string FormatMessageNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Unknown fields are refused: a misspelt field would otherwise be silently ignored.
void ExpectFields(const json& object, const SceneLocation& where, std::initializer_list<const char*> known) {
    if (!object.is_object()) where.Fail("expected an object { ... }");
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* k : known) found = found || item.key() == k;
        if (!found)
            where.Field(item.key())
                .Fail("unknown field; expected one of " +
                      vqload::QuotedList(std::vector<std::string>(known.begin(), known.end())));
    }
}

// Null means the field is absent; a field whose value is JSON null is still returned. The pointer
// leads into object and lasts no longer than it.
const json* OptionalField(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The fault is placed at the enclosing object, as the missing field has no place of its own.
const json& RequiredField(const json& object, const char* name, const SceneLocation& where, const char* expected) {
    const json* value = OptionalField(object, name);
    if (!value) where.Fail(std::string("the field \"") + name + "\" is missing; expected " + expected);
    return *value;
}

namespace {
// 17 digits bring back the same double when read again, which the six of FormatMessageNumber may
// not: 0.1 is written 0.10000000000000001.
std::string exactText(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}
}  // namespace

double ReadNumber(const json& value, const SceneLocation& where) {
    // A string such as "5" is refused, not converted.
    if (!value.is_number()) where.Fail("expected a number, found " + std::string(value.type_name()));
    double number = value.get<double>();
    if (!std::isfinite(number)) where.Fail("expected a finite number");
    return number;
}

namespace {
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
}  // namespace

double ReadAngle(const json& value, const SceneLocation& where, double lo, double hi) {
    double degrees = ReadNumber(value, where);
    // Both ends are excluded: with 0 and 180 as limits, 90 is returned as about 1.5708 and 180
    // fails.
    if (!(degrees > lo && degrees < hi))
        where.Fail("expected an angle in degrees above " + FormatMessageNumber(lo) + " and below " +
                   FormatMessageNumber(hi));
    return degrees * kDegrees;
}

Vec3d ReadVector(const json& value, const SceneLocation& where) {
    if (!value.is_array() || value.size() != 3) where.Fail("expected a vector of three numbers [x, y, z]");
    return Vec3d(ReadNumber(value[0], where.Item(0)), ReadNumber(value[1], where.Item(1)),
                 ReadNumber(value[2], where.Item(2)));
}

Color ReadColour(const json& value, const SceneLocation& where) {
    if (value.is_number()) return Color(ReadNumber(value, where));
    if (!value.is_array() || value.size() != 3) where.Fail("expected a colour: a number (grey) or [red, green, blue]");
    return Color(ReadNumber(value[0], where.Item(0)), ReadNumber(value[1], where.Item(1)),
                 ReadNumber(value[2], where.Item(2)));
}

Expression ReadExpression(const std::string& text, int width, const SceneLocation& where, double planetRadius) {
    // Turns the parser's exception into a SceneError, which carries the location in the scene.
    try {
        return Expression(text, width, planetRadius);
    } catch (const ExpressionError& e) {
        // muparser's message names the position of the fault itself.
        where.Fail("the expression \"" + text + "\" does not parse: " + e.what() +
                   "; expected an expression of x, y, z, altitude, sampleSize, nx, ny, nz, dx, dy, dz, u, v, "
                   "verticalCosine, radius, time, frame with perlin, fbm, ridged, billow");
    }
}

ColourSource ReadColourSource(const json& value, const SceneLocation& where, double planetRadius) {
    ColourSource source;
    // One string gives the three channels, hence width 3.
    if (value.is_string()) {
        source.expression.emplace(ReadExpression(value.get<std::string>(), 3, where, planetRadius));
        return source;
    }
    // One string among the entries is enough to make the whole colour an expression; an array of
    // numbers alone stays a constant.
    bool anyText =
        value.is_array() && std::any_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); });
    if (!anyText) {
        source.constant = ReadColour(value, where);
        return source;
    }
    if (value.size() != 3) where.Fail("expected a colour: [red, green, blue] of numbers or expressions");
    // One parser for the three channels: muparser gives the comma-separated results at once.
    std::string text;
    for (std::size_t i = 0; i < 3; ++i) {
        std::string channel;
        if (value[i].is_string())
            channel = value[i].get<std::string>();
        else
            channel = exactText(ReadNumber(value[i], where.Item(i)));
        // Compiled alone and thrown away: a fault is then reported at its own entry and not in the
        // joined text.
        if (value[i].is_string()) ReadExpression(channel, 1, where.Item(i), planetRadius);
        // [0.5, "x", 1] becomes (0.5), (x), (1); the parentheses keep the text of a channel
        // together.
        text += (i ? ", (" : "(") + channel + ")";
    }
    source.expression.emplace(ReadExpression(text, 3, where, planetRadius));
    return source;
}

CurveHolder::Knots ReadKnots(const json& value, const SceneLocation& where) {
    if (!value.is_array() || value.empty()) where.Fail("expected knots [[x, y], ...] (at least one)");
    CurveHolder::Knots knots;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& knot = value[i];
        if (!knot.is_array() || knot.size() != 2) where.Item(i).Fail("expected a knot [x, y]");
        // A bad coordinate is reported at its knot, not at x or y.
        knots.emplace_back(ReadNumber(knot[0], where.Item(i)), ReadNumber(knot[1], where.Item(i)));
    }
    // Knots with equal x keep their order in the file: [[1,0],[0,5],[1,2]] becomes (0,5), (1,0),
    // (1,2).
    std::stable_sort(knots.begin(), knots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return knots;
}
