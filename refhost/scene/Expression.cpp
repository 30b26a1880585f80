/*
 * Compiles a formula into a muParser parser and evaluates it against a context. The parser reads
 * its variables through their addresses, so compile() ties it to one block of doubles, and
 * Scalar() and Colour() call bind() to refill that block before each evaluation. The constructor
 * also runs one trial evaluation, so that faults of syntax or value count surface there as
 * ExpressionError; later evaluation errors give 0 or black.
 */
#include "refhost/scene/Expression.h"

#include <cmath>

#include <muParser.h>

#include "refhost/animation/SceneClock.h"
#include "refhost/scene/NoiseFunctions.h"

// The parser keeps pointers to these fields, so the block must live, at the same address, as long
// as the parser is evaluated.
struct Expression::Variables {
    double x = 0, y = 0, z = 0;
    double altitude = 0, sampleSize = 0, verticalCosine = 0;
    double nx = 0, ny = 0, nz = 0;
    double dx = 0, dy = 0, dz = 0;
    double u = 0, v = 0;
    double radius = 0;
    double time = 0, frame = 0;
};

Expression::Expression(const std::string& text, int width, double planetRadius)
    : text(text), width(width), planetRadius(planetRadius) {
    compile();
    // muparser reports most faults only at the first evaluation: try one now, at the planet
    // surface, so that a faulty scene is refused before anything renders.
    FunContext probe;
    probe.point = Vec3d(0, 0, planetRadius);
    probe.normal = Vec3d(0, 0, 1);
    bind(probe);
    try {
        int results = 0;
        parser->Eval(results);
        // For width 3, one or three values pass and "1, 2" is refused with 2; for width 1 just one
        // passes. The error thrown here is not muParser's type, so the catch below does not touch
        // it. Its -1 means no position in the text.
        if (results != 1 && results != width)
            throw ExpressionError(
                "gives " + std::to_string(results) + " values; expected " +
                    (width == 1 ? std::string("one") : std::string("one (grey) or three (red, green, blue)")),
                -1);
    } catch (const mu::Parser::exception_type& e) {
        throw ExpressionError(e.GetMsg(), static_cast<int>(e.GetPos()));
    }
}

Expression::Expression(const Expression& other)
    : text(other.text), width(other.width), planetRadius(other.planetRadius) {
    // The other parser's variables point into the other object's block, so a new pair is built
    // instead of copying it. The trial evaluation is left out, as this text has already passed it.
    compile();
}

Expression& Expression::operator=(const Expression& other) {
    if (this != &other) {
        text = other.text;
        width = other.width;
        planetRadius = other.planetRadius;
        compile();
    }
    return *this;
}

// Defaulted here and not in the header, where Variables and mu::Parser are incomplete types that
// unique_ptr could not delete.
Expression::~Expression() = default;

void Expression::compile() {
    variables = std::make_unique<Variables>();
    // Set once per compile, since the radius is fixed for the object; bind() leaves it alone.
    variables->radius = planetRadius;
    parser = std::make_unique<mu::Parser>();
    Variables& v = *variables;
    const struct {
        const char* name;
        double* slot;
    } bindings[] = {
        {"x", &v.x},
        {"y", &v.y},
        {"z", &v.z},
        {"altitude", &v.altitude},
        {"sampleSize", &v.sampleSize},
        {"verticalCosine", &v.verticalCosine},
        {"nx", &v.nx},
        {"ny", &v.ny},
        {"nz", &v.nz},
        {"dx", &v.dx},
        {"dy", &v.dy},
        {"dz", &v.dz},
        {"u", &v.u},
        {"v", &v.v},
        {"radius", &v.radius},
        {"time", &v.time},
        {"frame", &v.frame},
    };
    try {
        for (const auto& b : bindings) parser->DefineVar(b.name, b.slot);
        parser->DefineConst("pi", 3.14159265358979323846);
        RegisterNoiseFunctions(*parser);
        parser->SetExpr(text);
    } catch (const mu::Parser::exception_type& e) {
        throw ExpressionError(e.GetMsg(), static_cast<int>(e.GetPos()));
    }
}

void Expression::bind(const FunContext& ctx) const {
    Variables& v = *variables;
    v.x = ctx.point.x;
    v.y = ctx.point.y;
    v.z = ctx.point.z;
    v.altitude = ctx.altitude;
    v.sampleSize = ctx.sampleSize;
    v.verticalCosine = ctx.verticalCosine;
    v.nx = ctx.normal.x;
    v.ny = ctx.normal.y;
    v.nz = ctx.normal.z;
    v.dx = ctx.direction.x;
    v.dy = ctx.direction.y;
    v.dz = ctx.direction.z;
    v.u = ctx.uv.x;
    v.v = ctx.uv.y;
    // The clock is read at each evaluation, so time and frame advance without compiling again.
    const SceneTime now = CurrentSceneTime();
    v.time = now.time;
    v.frame = now.frame;
}

// Evaluation never throws into the module: an expression that compiled and evaluated once only
// fails on pathological values, which read as 0.
double Expression::Scalar(const FunContext& ctx) const {
    bind(ctx);
    try {
        return parser->Eval();
    } catch (const mu::Parser::exception_type&) {
        return 0;
    }
}

Color Expression::Colour(const FunContext& ctx) const {
    bind(ctx);
    try {
        int results = 0;
        const double* values = parser->Eval(results);
        // Three values are the channels; a single one is spread as grey.
        if (results >= 3) return Color(values[0], values[1], values[2]);
        if (results >= 1) return Color(values[0]);
    } catch (const mu::Parser::exception_type&) {}
    return Color(0.0);
}
