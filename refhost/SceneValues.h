#pragma once
// Reading single values of a scene file: numbers, vectors, colours, expressions, curve knots.
// Each reader fails with the value's location and what was expected.
#include <string>

#include <nlohmann/json.hpp>

#include "host/Color.h"
#include "host/CurveHolder.h"
#include "host/Vec.h"
#include "refhost/Scene.h"
#include "refhost/SceneError.h"

std::string FormatNumber(double value);

double ReadNumber(const nlohmann::json& value, const SceneLocation& where);
Vec3d ReadVector(const nlohmann::json& value, const SceneLocation& where);
// A number (grey) or [red, green, blue].
Color ReadColour(const nlohmann::json& value, const SceneLocation& where);
// A compiled expression of the given width (1 scalar, 3 colour).
Expression ReadExpression(const std::string& text, int width, const SceneLocation& where, double planetRadius);
// A constant colour, an expression string, or [r, g, b] whose entries are numbers or expressions.
ColourSource ReadColourSource(const nlohmann::json& value, const SceneLocation& where, double planetRadius);
// [[x, y], ...], at least one knot; returned sorted by x.
CurveHolder::Knots ReadKnots(const nlohmann::json& value, const SceneLocation& where);
