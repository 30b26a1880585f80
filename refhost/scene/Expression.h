#pragma once
// Parameter values given as text: an arithmetic expression of the evaluation context, compiled
// once and evaluated for every parameter read.
#include <memory>
#include <stdexcept>
#include <string>

#include "host/Color.h"
#include "host/FunContext.h"

namespace mu {
class Parser;
}

// An expression that does not compile; position is the offset of the fault in the text (or -1).
class ExpressionError : public std::runtime_error {
public:
    ExpressionError(const std::string& message, int position) : std::runtime_error(message), position(position) {}
    int position;
};

// The names an expression may use for the context: x, y, z (point), altitude, sampleSize,
// nx, ny, nz (normal), dx, dy, dz (direction), u, v (uv), verticalCosine, radius (planet radius),
// pi; time and frame (the scene's clock, SceneClock.h); and the noise functions of NoiseFunctions.h.
class Expression {
public:
    // width is 1 for a scalar, 3 for a colour (one value, read as grey, is also accepted).
    Expression(const std::string& text, int width, double planetRadius);
    // A copy compiles its own parser: parsers keep evaluation state and must never be shared
    // between threads, and every clone of a plug-in object renders on a thread of its own.
    Expression(const Expression& other);
    Expression& operator=(const Expression& other);
    ~Expression();

    double Scalar(const FunContext& ctx) const;
    Color Colour(const FunContext& ctx) const;

    const std::string& Text() const { return text; }

private:
    struct Variables;
    void compile();
    void bind(const FunContext& ctx) const;

    std::string text;
    int width;
    double planetRadius;
    std::unique_ptr<Variables> variables;
    std::unique_ptr<mu::Parser> parser;
};

// Callables for Param::SetFunction / SetColorFunction. Copying one copies its expression, so each
// copy of a host function (a cloned parameter) evaluates with a parser of its own.
struct ScalarExpressionFunction {
    Expression expression;
    double operator()(FunContext* ctx) const { return expression.Scalar(*ctx); }
};

struct ColorExpressionFunction {
    Expression expression;
    Color operator()(FunContext* ctx) const { return expression.Colour(*ctx); }
};
