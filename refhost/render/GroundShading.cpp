/*
 * Finds where a ray meets the planet's sphere and computes the diffuse colour of the ground there.
 */
#include "refhost/render/GroundShading.h"

#include <algorithm>
#include <cmath>

// D must have length 1, which makes the quadratic's leading coefficient 1. Eye (0, 0, 3), D (0, 0,
// -1) and radius 1 give b = -3, c = 8 and t = 3 - 1 = 2. Only the nearer root counts, so an eye
// inside the sphere gets -1.
double HitPlanet(const Vec3d& eye, const Vec3d& D, double radius) {
    double b = Dot(eye, D);
    double c = eye.Length2() - radius * radius;
    double discriminant = b * b - c;
    if (discriminant < 0) return -1;
    double root = std::sqrt(discriminant);
    double t = -b - root;
    return t < 0 ? -1 : t;
}

Color ShadeGround(const ColourSource& ground, const Color& ambient, const Vec3d& P, double radius, FunContext& ctx) {
    Vec3d N = P / P.Length();
    ctx.point = ctx.pointCopy = ctx.pointCopy2 = P;
    ctx.normal = N;
    ctx.altitude = P.Length() - radius;
    ctx.verticalCosine = 1;
    ctx.uv = Vec2d(std::atan2(N.y, N.x), std::asin(std::clamp(N.z, -1.0, 1.0)));
    Color albedo = ground.At(ctx);

    Color light = ambient;
    if (ctx.lights) {
        for (Light* l = ctx.lights->First(); l; l = ctx.lights->Next()) {
            int kind = l->LightKind();
            if (kind != kPointLight && kind != kDirectionalLight && kind != kSpotLight) continue;
            Color c;
            Vec3d travel;
            l->Illuminate(&c, &ctx, &travel, 0);
            // travel runs along the light's path, hence the minus; light arriving from below the
            // horizon adds nothing.
            light += c * std::max(0.0, -Dot(N, travel));
        }
    }
    return albedo * light;
}
