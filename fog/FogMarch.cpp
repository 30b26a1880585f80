#include <algorithm>
#include <cmath>

#include "common/DampedRegulaFalsi.h"
#include "common/DebugLog.h"
#include "common/ForwardDifferenceNormal.h"
#include "common/NonNegativeColour.h"
#include "common/SinglePrecision.h"
#include "fog/AVolumetricFog.h"
#include "host/CurveHolder.h"
#include "host/Light.h"
#include "host/Param.h"

namespace {
LogOnce sampleBudgetSpent("AVolumetricFog: a ray took as many samples as its budget allows; its march ends there");
constexpr double kMinStretch = 1e-6;
constexpr double kMinSigma = 1e-6;               // below it a channel only emits
constexpr double kFieldBeforeFirstSample = 0.1;  // the surface field assumed before the first sample
constexpr double kMinGradientLength2 = 1e-20;    // below it the field gives no usable normal

Color curveColour(const CurveHolder& curve, double h) {
    return Color(curve.EvalRed(h), curve.EvalGreen(h), curve.EvalBlue(h));
}

void setSamplePoint(FunContext& Q, const Vec3d& p) {
    Q.point = p;
    Q.pointCopy = p;
    Q.pointCopy2 = p;
}

// Exact exponential over one step of a homogeneous medium, x the step's optical length per unit
// of extinction.
inline void IntegrateStep(Color sigma, Color source, double x, Color* A, Color* T) {
    sigma = NonNegativeColour(sigma);
    source = NonNegativeColour(source);
    for (int i = 0; i < 3; ++i) {
        const double sigmaI = sigma[i];
        const double s = source[i];
        if (sigmaI > kMinSigma) {
            const double tau = std::exp(-x * sigmaI);
            (*A)[i] = (*A)[i] + s * (*T)[i] * (1 - tau) / sigmaI;
            (*T)[i] = (*T)[i] * tau;
        } else if (s != 0 && (*T)[i] != 0) {
            // A channel that gives no light, or no longer sees through, adds nothing: an infinite
            // optical length (a scale too small for the step) times nothing would be no number.
            (*A)[i] = (*A)[i] + x * (*T)[i] * s;
        }
    }
}

}  // namespace

struct AVolumetricFog::MarchState {
    FunContext Q;
    Vec3d from;
    Vec3d D;
    double t0;
    double invScale;
    double invShell;
    double k;  // weight of the altitude curves
    bool surfaceOn;
    float t;  // the march distance, held in single precision
    double prevT;
    double v;  // surface field of the last evaluated sample
    double prevV;
};

// One more sample of the ray being traced, unless its budget is spent: then the stretch ends there.
inline bool AVolumetricFog::takeSample() {
    if (raySamples < kSampleBudget) {
        ++raySamples;
        return true;
    }
    ++budgetStops;
    sampleBudgetSpent();
    return false;
}

// Moves the march on to tNext and *p to its point. A step that the single-precision distance
// cannot hold, or that leaves the sample point where it was, cannot advance the march at all (far
// out, or across a stretch as long as the infinite distance (1e50)): the stretch ends there rather
// than repeat forever.
inline bool AVolumetricFog::advance(MarchState& m, double tNext, Vec3d* p) const {
    const float next = SinglePrecision(tNext);
    if (!(next > m.t)) return false;
    m.t = next;
    const Vec3d moved = m.from + m.D * static_cast<double>(m.t);
    if (moved == *p) return false;
    *p = moved;
    return true;
}

void AVolumetricFog::March(const MarchSettings& settings, bool useCache, FunContext* ctx, Color* A, Color* T, Color* S,
                           const Vec3d& from, const Vec3d& D, double t0, double t1) {
    if (t0 + kMinStretch >= t1) return;
    MarchState m;
    m.Q = *ctx;
    m.from = from;
    m.D = D;
    m.t0 = t0;
    m.invScale = opticalDepthPerMetre();
    m.invShell = 1 / (upperRadius - lowerRadius);
    // A radial atmosphere of no extent adds nothing.
    m.k = paramRadialAtmosScale > 0 ? paramScale / paramRadialAtmosScale : 0;
    m.surfaceOn = paramSurfaceActive != 0;
    m.t = SinglePrecision(t0);
    m.prevT = t0;
    m.v = kFieldBeforeFirstSample;
    m.prevV = kFieldBeforeFirstSample;

    // The ray's light and transmittance, and what every step reads of the object, held here for
    // the whole stretch: a sample taken from the cache then costs its scan and its exponentials.
    Color a = *A, tr = *T;
    const double stopTransparency = paramStopTransparency;
    const double stepScale = paramStepScale, maxStepSize = paramMaxStepSize, minStepSize = paramMinStepSize;
    Vec3d p = from + D * static_cast<double>(m.t);
    for (;;) {
        if (tr.red < stopTransparency && tr.green < stopTransparency && tr.blue < stopTransparency) break;
        if (!takeSample()) break;
        Color sigma, source;
        float radius;
        double exitDistance = 0;
        const SampleRecord* cached = useCache ? sampleCache.Find(p, m.t, D, &exitDistance) : nullptr;
        if (cached) {
            sigma = cached->sigma;
            source = cached->source;
            radius = SinglePrecision(exitDistance);
            if (settings.countsHits) ++cacheHits;
        } else {
            if (settings.countsMisses) ++cacheMisses;
            setSamplePoint(m.Q, p);
            m.Q.altitude = (p.Length() - lowerRadius) * m.invShell;
            m.Q.sampleSize = std::max(m.t * settings.sampleSizeScale, settings.minSampleSize);
            m.prevV = m.v;
            m.v = params[kStepSizeFunction]->GetDouble(&m.Q);
            if (m.surfaceOn && m.v < 0) {
                if (static_cast<double>(m.t) != t0) {
                    locateSurface(m, S);
                    break;
                }
                m.surfaceOn = false;  // the stretch starts inside the surface
            }
            SampleRecord sample{};
            sample.centre = p;
            sample.t = m.t;
            sample.radius = SinglePrecision(
                std::min(std::fabs(m.v) + m.t * settings.cacherSampleScale, settings.maxCacherSampleSize));
            evaluateSample(m, sample);
            if (useCache) sampleCache.Store(sample);
            sigma = sample.sigma;
            source = sample.source;
            radius = sample.radius;
        }
        double step = std::min(m.t * stepScale, maxStepSize) + radius + minStepSize;
        const double tNext = m.t + step;
        // The single-precision distance may already lie past the stretch's end (its start rounded
        // up): the last step takes what remains, and never less than nothing.
        if (tNext > t1) step = std::max(t1 - m.t, 0.0);
        IntegrateStep(sigma, source, step * m.invScale, &a, &tr);
        m.prevT = m.t;
        if (!(t1 > tNext)) break;
        if (!advance(m, tNext, &p)) break;
    }
    *A = a;
    *T = tr;
}

// The medium at the sample point on Q: extinction, and the light it gives towards the eye.
void AVolumetricFog::evaluateSample(MarchState& m, SampleRecord& sample) {
    FunContext* Q = &m.Q;
    const double density = params[kDensity]->GetDouble(Q);
    const Color absorbance = params[kAbsorbance]->GetColor(Q);
    const Color reemission = params[kReemission]->GetColor(Q);
    const Color emission = params[kEmission]->GetColor(Q);
    const double h = Q->altitude;
    const Color ca = curveColour(*gradients[kAbsorbanceCurve], h) * m.k;
    const Color cr = curveColour(*gradients[kReemissionCurve], h);
    const Color a = absorbance * density;
    sample.source = cr * ca + reemission * a;
    sample.sigma = ca + a;
    shadeSample(m, sample.centre, sample);
    sample.source += emission;
}

// How sunlight reaches the sample, by shading mode.
void AVolumetricFog::shadeSample(MarchState& m, const Vec3d& p, SampleRecord& sample) {
    FunContext* Q = &m.Q;
    switch (paramShadingMode) {
        case kSunStepShading: {
            const Vec3d p2 = p + sunStep;
            setSamplePoint(m.Q, p2);
            Q->altitude = (p2.Length() - lowerRadius) * m.invShell;
            const double sd = params[kShadowDensity]->GetDouble(Q);
            const Color sa = params[kShadowAbsorbance]->GetColor(Q);
            sample.source *= Color(1) - sa * sd;
            break;
        }
        case kAllLightsShading: {
            Color L(0, 0, 0);
            if (Q->lights != nullptr) {
                for (Light* light = Q->lights->First(); light != nullptr; light = Q->lights->Next()) {
                    Color c;
                    Vec3d direction;
                    light->Illuminate(&c, Q, &direction, 0);
                    L += c;
                }
            }
            sample.source *= L;
            break;
        }
        case kShadowMapShading: sample.source *= shadowMap.SunTransmittance(*Q); break;
        default: break;
    }
}

namespace {
struct FieldSample {
    double d;  // distance along the ray
    double v;  // surface field there
};
}  // namespace

// The field turned negative between the previous and the current sample: narrow the bracket by
// damped regula falsi, then take the normal and the material colour at the last point evaluated.
void AVolumetricFog::locateSurface(MarchState& m, Color* S) {
    FunContext& Q = m.Q;
    const Vec3d p = Q.point;
    FieldSample samples[3] = {{m.prevT, m.prevV}, {static_cast<double>(m.t), m.v}, {static_cast<double>(m.t), m.v}};
    int n = 0;
    if (samples[0].v < 0) {
        DebugLogValues("Bug samples[0].v<0 , n=", n);
    } else {
        for (;;) {
            if (samples[1].v > 0) {
                DebugLogValues("Bug samples[1].v>0 , n=", n);
                break;
            }
            const double y = samples[0].v - samples[1].v;
            if (std::fabs(y) < paramRefinement) break;
            const double d2 = DampedRegulaFalsi(samples[0].d, samples[0].v, samples[1].d, samples[1].v);
            if (d2 < samples[0].d || d2 > samples[1].d) {
                DebugLog("Bug: (samples[2].d<samples[0].d)||(samples[2].d>samples[1].d) is true.");
                break;
            }
            // On an end of the bracket by rounding (or no number at all): it cannot narrow.
            if (!(d2 > samples[0].d && d2 < samples[1].d)) break;
            const Vec3d p2 = m.from + m.D * d2;
            Q.point = p2;
            Q.pointCopy = p2;
            Q.pointCopy2 = p;
            Q.altitude = (p2.Length() - lowerRadius) * m.invShell;
            samples[2] = {d2, params[kStepSizeFunction]->GetDouble(&Q)};
            if (n >= paramMaxRefinementSteps) break;
            if (samples[2].v < 0)
                samples[1] = samples[2];
            else
                samples[0] = samples[2];
            ++n;
            if (samples[0].v < 0) {
                DebugLogValues("Bug samples[0].v<0 , n=", n);
                break;
            }
        }
    }

    // Normal from forward differences of the field.
    const Vec3d P = Q.point;
    const double altitudeAtP = Q.altitude;
    const Vec3d gradient = ForwardDifferenceGradient(P, samples[2].v, [&](const Vec3d& displaced) {
        Q.point = displaced;
        Q.pointCopy = displaced;
        Q.pointCopy2 = p;
        Q.altitude = (displaced.Length() - lowerRadius) * m.invShell;
        return params[kStepSizeFunction]->GetDouble(&Q);
    });
    Q.point = P;
    Q.altitude = altitudeAtP;
    Q.normal = NormalFromGradient(gradient, kMinGradientLength2, &lastSurfaceNormal);
    *S = NonNegativeColour(params[kMaterialGraph]->GetColor(&Q));
}
