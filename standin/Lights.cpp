/*
 * Works out the colour reaching the context's point and the direction it travels, writing each
 * only through a non-null pointer. The directional light ignores the context. The point and spot
 * lights both start from the vector from light to point, and the spot tests its cone before using
 * the point light's falloff.
 */
#include "standin/Lights.h"

#include <cmath>

namespace {
Vec3d unitOrZero(const Vec3d& v) {
    const double length = v.Length();
    return length > 0 ? v / length : v;
}

Vec3d pointOf(const FunContext* ctx) { return ctx ? ctx->point : Vec3d(); }
}  // namespace

DirectionalLight::DirectionalLight(const Vec3d& towards_, const Color& colour_)
    : towards(unitOrZero(towards_)), colour(colour_) {}

void DirectionalLight::Illuminate(Color* out, FunContext*, Vec3d* direction, int) {
    if (out) *out = colour;
    if (direction) *direction = -towards;
}

PointLight::PointLight(const Vec3d& position_, const Color& colour_, double referenceDistance_)
    : position(position_), colour(colour_), referenceDistance(referenceDistance_) {}

Color PointLight::fallenOff(double d) const {
    // With a reference distance of 2, a point at distance 4 gets (2/4)² = a quarter of the colour,
    // and one at distance 1 gets four times it.
    if (referenceDistance <= 0 || d <= 0) return colour;
    const double ratio = referenceDistance / d;
    return colour * (ratio * ratio);
}

void PointLight::Illuminate(Color* out, FunContext* ctx, Vec3d* direction, int) {
    const Vec3d travel = pointOf(ctx) - position;
    if (out) *out = fallenOff(travel.Length());
    if (direction) *direction = unitOrZero(travel);
}

SpotLight::SpotLight(const Vec3d& position_, const Vec3d& axis_, double coneAngle_, const Color& colour_,
                     double referenceDistance_)
    : PointLight(position_, colour_, referenceDistance_), axis(unitOrZero(axis_)), coneAngle(coneAngle_) {}

void SpotLight::Illuminate(Color* out, FunContext* ctx, Vec3d* direction, int) {
    const Vec3d travel = pointOf(ctx) - position;
    const double d = travel.Length();
    const Vec3d unit = unitOrZero(travel);
    // For unit vectors the dot product is the cosine of their angle, so a larger value means
    // nearer the axis.
    const bool insideCone = d == 0 || Dot(unit, axis) >= std::cos(coneAngle);
    if (out) *out = insideCone ? fallenOff(d) : Color();
    if (direction) *direction = unit;
}
