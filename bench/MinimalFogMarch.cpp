/*
 * Composites fog over a background colour by marching an eye ray through the shell between the
 * fog's lower and upper radius. BeginFrame has to run before Fog, because it sets the sun offset
 * that evaluate adds to sample points. Fog clips the ray to one or two spans and hands them to
 * march in order along the ray, sharing one accumulated light A and one transmittance T. For each
 * sample march takes extinction and source from evaluate and integrates them over the step; glare
 * then scales the accumulated light once per ray.
 */
#include "bench/MinimalFogMarch.h"

#include <algorithm>
#include <cmath>

#include "common/NonNegativeColour.h"
#include "common/ShadingLight.h"
#include "common/ShellGeometry.h"
#include "common/SinglePrecision.h"
#include "host/CurveHolder.h"
#include "host/Light.h"
#include "host/Param.h"

namespace {
using Fog = AVolumetricFog;
constexpr double kInfiniteDistance = 1e50;
constexpr double kMinStretch = 1e-6;
// Below this extinction the division by sigma gives way to its linear limit.
constexpr double kMinSigma = 1e-6;
const Vec3d kUpWhenAtCentre(0, 0, 1);

Color curveColour(const CurveHolder& curve, double h) {
    return Color(curve.EvalRed(h), curve.EvalGreen(h), curve.EvalBlue(h));
}

void setPoint(FunContext& Q, const Vec3d& p) {
    Q.point = p;
    Q.pointCopy = p;
    Q.pointCopy2 = p;
}

// In [0, pi]; the arguments need not be unit length, and atan2 stays accurate near both ends,
// where acos would not.
double angleBetween(const Vec3d& a, const Vec3d& b) { return std::atan2(Cross(a, b).Length(), Dot(a, b)); }

// The exact exponential over one step of a homogeneous medium.
void integrate(Color sigma, Color source, double x, Color* A, Color* T) {
    sigma = NonNegativeColour(sigma);
    source = NonNegativeColour(source);
    for (int i = 0; i < 3; ++i) {
        if (sigma[i] > kMinSigma) {
            // A is updated before T since it needs the transmittance at the step's start. With
            // sigma 0.5, source 0.2, x 2 and T 1, tau is 0.368, A gains 0.253 and T becomes 0.368.
            const double tau = std::exp(-x * sigma[i]);
            (*A)[i] = (*A)[i] + source[i] * (*T)[i] * (1 - tau) / sigma[i];
            (*T)[i] = (*T)[i] * tau;
        } else if (source[i] != 0 && (*T)[i] != 0) {
            (*A)[i] = (*A)[i] + x * (*T)[i] * source[i];
        }
    }
}
}  // namespace

void MinimalFogMarch::BeginFrame(FunContext* ctx) { sunStep = FindSun(ctx->lights) * fog.paramShadingStep; }

void MinimalFogMarch::Fog(FunContext* ctx, Color* colour, const Vec3d& from, const Vec3d& toOrDirection,
                          bool toInfinity) {
    // Read as the fog reads it on every call, a render's too: one of the evaluations compared.
    (void)fog.params[Fog::kPreviewQuality]->GetDouble(ctx);
    Vec3d D;
    double length = 0;
    if (!UnitDirection(toInfinity ? toOrDirection : toOrDirection - from, &D, &length)) return;
    const double end = toInfinity ? kInfiniteDistance : std::min(length, kInfiniteDistance);
    double nU, fU;
    // A ray that misses the shell, or ends before entering it, leaves the colour as it was.
    if (!IntersectShell(from, D, fog.upperRadius, &nU, &fU) || nU > end) return;
    fU = std::min(fU, end);

    // March and evaluate overwrite the point, altitude and sample size, so they work on a copy and
    // glare still gets the caller's context.
    FunContext Q = *ctx;
    Color A(0, 0, 0), T(1, 1, 1);
    double nL, fL;
    // The inner sphere splits the ray in two. With end 800, nL 1000 and fL 3000 the first span
    // stops at 800 and the second is 800 to 800, which march skips.
    if (IntersectShell(from, D, fog.lowerRadius, &nL, &fL)) {
        march(Q, &A, &T, from, D, nU, std::min(nL, end));
        march(Q, &A, &T, from, D, std::min(fL, end), fU);
    } else {
        march(Q, &A, &T, from, D, nU, fU);
    }
    *colour = (Color(1) + glare(ctx, from, D)) * A + T * *colour;
}

void MinimalFogMarch::march(FunContext& Q, Color* A, Color* T, const Vec3d& from, const Vec3d& D, double t0,
                            double t1) {
    if (t0 + kMinStretch >= t1) return;
    const double invShell = 1 / (fog.upperRadius - fog.lowerRadius);
    // Zero switches the altitude curves off and avoids dividing by a zero scale.
    const double k = fog.paramRadialAtmosScale > 0 ? fog.paramScale / fog.paramRadialAtmosScale : 0;
    const double invScale = fog.opticalDepthPerMetre();
    const double stop = fog.paramStopTransparency, stepScale = fog.paramStepScale;
    const double maxStep = fog.paramMaxStepSize, minStep = fog.paramMinStepSize;
    const double sampleSizeScale = fog.paramSampleSizeScale, minSampleSize = fog.paramMinSampleSize;
    const double cacherSampleScale = fog.paramCacherSampleScale, maxCacherSampleSize = fog.paramMaxCacherSampleSize;
    float t = SinglePrecision(t0);
    Vec3d p = from + D * static_cast<double>(t);
    for (;;) {
        if (T->red < stop && T->green < stop && T->blue < stop) return;
        ++samples;
        // Needed on every pass, because evaluate leaves Q at the point shifted towards the sun.
        setPoint(Q, p);
        Q.altitude = (p.Length() - fog.lowerRadius) * invShell;
        Q.sampleSize = std::max(t * sampleSizeScale, minSampleSize);
        const double v = fog.params[Fog::kStepSizeFunction]->GetDouble(&Q);
        // With v -150, t 2000, scale 0.1 and a maximum of 400 this gives 350; at t 5000 it is
        // capped at 400.
        const float radius = SinglePrecision(std::min(std::fabs(v) + t * cacherSampleScale, maxCacherSampleSize));
        Color sigma, source;
        evaluate(Q, p, invShell, k, &sigma, &source);
        double step = std::min(t * stepScale, maxStep) + radius + minStep;
        const double tNext = t + step;
        // Only step is cut; tNext keeps its full value so that the test after integrating sees the
        // end was reached. The clamp to zero covers a t rounded past t1.
        if (tNext > t1) step = std::max(t1 - t, 0.0);
        integrate(sigma, source, step * invScale, A, T);
        if (!(t1 > tNext)) return;
        const float next = SinglePrecision(tNext);
        // Far out a small step can vanish in float rounding: near 1e9 neighbouring floats lie 64
        // apart. Stopping here prevents an endless loop.
        if (!(next > t)) return;
        t = next;
        const Vec3d moved = from + D * static_cast<double>(t);
        if (moved == p) return;
        p = moved;
    }
}

// The medium at p (k the weight of the altitude curves), lit through one shading step towards the sun.
void MinimalFogMarch::evaluate(FunContext& Q, const Vec3d& p, double invShell, double k, Color* sigma,
                               Color* source) const {
    const double density = fog.params[Fog::kDensity]->GetDouble(&Q);
    const Color absorbance = fog.params[Fog::kAbsorbance]->GetColor(&Q);
    const Color reemission = fog.params[Fog::kReemission]->GetColor(&Q);
    const Color emission = fog.params[Fog::kEmission]->GetColor(&Q);
    const double h = Q.altitude;
    const Color ca = curveColour(*fog.gradients[Fog::kAbsorbanceCurve], h) * k;
    const Color cr = curveColour(*fog.gradients[Fog::kReemissionCurve], h);
    const Color a = absorbance * density;
    *source = cr * ca + reemission * a;
    *sigma = ca + a;
    // Q moves to the shifted point from here on, so everything belonging to p has to be read
    // above.
    const Vec3d p2 = p + sunStep;
    setPoint(Q, p2);
    Q.altitude = (p2.Length() - fog.lowerRadius) * invShell;
    const double sd = fog.params[Fog::kShadowDensity]->GetDouble(&Q);
    // The shadow scales only the scattered light: sa 0.3 and sd 0.5 leave 0.85 of it. Emission is
    // added afterwards, unshadowed.
    const Color sa = fog.params[Fog::kShadowAbsorbance]->GetColor(&Q);
    *source *= Color(1) - sa * sd;
    *source += emission;
}

// Every light's glare, on a chart centred on the light.
Color MinimalFogMarch::glare(FunContext* ctx, const Vec3d& from, const Vec3d& D) const {
    // The copy keeps the uv writes local, but the light list is shared through its pointer, so
    // iterating moves the caller's cursor.
    FunContext C = *ctx;
    Color G(0, 0, 0);
    Vec3d U = kUpWhenAtCentre;
    double height = 0;
    UnitDirection(from, &U, &height);
    for (Light* light = C.lights->First(); light != nullptr; light = C.lights->Next()) {
        if (!IsShadingLight(light->LightKind())) continue;
        Color c;
        Vec3d l;
        light->Illuminate(&c, &C, &l, 0);
        const Vec3d Tl = -l;
        const double theta = angleBetween(Tl, D);
        const Vec3d Vp = U - Dot(U, Tl) * Tl;
        const Vec3d Dp = D - Dot(D, Tl) * Tl;
        double phi = angleBetween(Vp, Dp);
        // The angle is unsigned, so the side of the up direction on which the ray lies supplies
        // the sign.
        if (!(Dot(Tl, Cross(Vp, Dp)) > 0)) phi = -phi;
        // Polar chart: distance from the centre is the angle to the light. Theta 0.1 with phi pi/2
        // gives (0.1, 0), and a ray straight at the light gives (0, 0).
        C.uv = Vec2d(theta * std::sin(phi), theta * std::cos(phi));
        G += c * fog.params[Fog::kGlare]->GetColor(&C);
    }
    return G;
}
