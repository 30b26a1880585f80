#pragma once
// Reading single values of a scene file: numbers, vectors, colours, expressions, curve knots.
// Each reader fails with the value's location and what was expected.
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "host/Color.h"
#include "host/CurveHolder.h"
#include "host/Vec.h"
#include "refhost/scene/Scene.h"
#include "refhost/scene/SceneError.h"

// A number as messages write it: six significant digits, as a stream writes it by default.
std::string FormatMessageNumber(double value);

// Fails on a field not among known (or when object is no object).
void ExpectFields(const nlohmann::json& object, const SceneLocation& where, std::initializer_list<const char*> known);
const nlohmann::json* OptionalField(const nlohmann::json& object, const char* name);
// Fails when the field is missing, saying what was expected.
const nlohmann::json& RequiredField(const nlohmann::json& object, const char* name, const SceneLocation& where,
                                    const char* expected);

double ReadNumber(const nlohmann::json& value, const SceneLocation& where);
// An angle in degrees strictly between lo and hi, returned in radians.
double ReadAngle(const nlohmann::json& value, const SceneLocation& where, double lo, double hi);
Vec3d ReadVector(const nlohmann::json& value, const SceneLocation& where);
// A number (grey) or [red, green, blue].
Color ReadColour(const nlohmann::json& value, const SceneLocation& where);
// A compiled expression of the given width (1 scalar, 3 colour).
Expression ReadExpression(const std::string& text, int width, const SceneLocation& where, double planetRadius);
// A constant colour, an expression string, or [r, g, b] whose entries are numbers or expressions.
ColourSource ReadColourSource(const nlohmann::json& value, const SceneLocation& where, double planetRadius);
// [[x, y], ...], at least one knot; returned sorted by x.
CurveHolder::Knots ReadKnots(const nlohmann::json& value, const SceneLocation& where);
