#include "common/VolumetricShadowmap.h"

#include <cmath>
#include <new>

#include "common/DebugLog.h"
#include "common/RecordBuffer.h"
#include "common/ShellGeometry.h"
#include "common/SinglePrecision.h"
#include "fog/AVolumetricFog.h"
#include "host/Param.h"

namespace {
constexpr std::size_t kReservedPathSamples = 4096;
constexpr double kNotComputed = -1.0;
constexpr double kSampleSizeOfShadingStep = 0.51;
constexpr int kKnots = 4;
// A step this small against the distance travelled would not move it on (whatever precision the
// arithmetic is carried in).
constexpr double kNegligibleStep = 1e-15;
// Map coordinates beyond this many nodes are outside any map.
constexpr double kFarOutside = 1e9;

LogOnce requestInsideMap("testfuhrer passed");
LogOnce requestOutsideMap("testfuhrer failed");

// Truncated toward zero; -1 (outside every map) for coordinates no map reaches.
int nodeIndex(double coordinate) {
    if (!(coordinate > -kFarOutside && coordinate < kFarOutside)) return -1;
    return static_cast<int>(coordinate);
}

double rowTimes(const double row[4], double x, double y, double z, double w) {
    return row[0] * x + row[1] * y + row[2] * z + row[3] * w;
}

// The light paths follow the sun's direction; its length plays no part. Zero without a sun.
Vec3d lightDirection(const AVolumetricFog& owner) {
    const double length = owner.sunDirection.Length();
    return length > 0 ? owner.sunDirection / length : Vec3d();
}

Color exponential(const Color& logT) { return Color(std::exp(logT.red), std::exp(logT.green), std::exp(logT.blue)); }
}  // namespace

VolumetricShadowmap::VolumetricShadowmap() { pathSamples.reserve(kReservedPathSamples); }

VolumetricShadowmap::~VolumetricShadowmap() { Cleanup(); }

void VolumetricShadowmap::Resize(int n) {
    Cleanup();
    if (n < 0) n = 0;
    blocksPerSide = n;
    blocks.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), nullptr);
}

void VolumetricShadowmap::Cleanup() {
    std::int32_t released = 0;
    for (ShadowBlock*& block : blocks) {
        if (block == nullptr) continue;
        delete block;
        block = nullptr;
        ++released;
    }
    DebugLogValues("AVolumetricFog::VolumetricShadowmap::Cleanup : ", released, " blocks deallocated");
    if (released != blockCount) DebugLog("Cleanup bug");
    blockCount = 0;
}

Vec2d VolumetricShadowmap::Project(const Vec3d& p) const {
    const double w = rowTimes(projection.m[3], p.x, p.y, p.z, 1);
    return Vec2d(rowTimes(projection.m[0], p.x, p.y, p.z, 1) / w, rowTimes(projection.m[1], p.x, p.y, p.z, 1) / w);
}

Vec3d VolumetricShadowmap::Unproject(double u, double v) const {
    const Matrix& inv = inverseProjection;
    const double w = rowTimes(inv.m[3], u, v, 0, 1);
    return Vec3d(rowTimes(inv.m[0], u, v, 0, 1), rowTimes(inv.m[1], u, v, 0, 1), rowTimes(inv.m[2], u, v, 0, 1)) / w;
}

Color VolumetricShadowmap::SunTransmittance(const FunContext& ctx) {
    if (owner == nullptr) return Color(1, 1, 1);
    if (blocks.empty()) return owner->sunTransmittance;
    const Vec3d d = lightDirection(*owner);
    if (d.Length2() == 0) return owner->sunTransmittance;  // no sun, nothing casts its shadow
    const Vec3d& p = ctx.point;
    double tIn, tEnd;
    // Sunlight that has not crossed the shell yet is unshadowed.
    if (!IntersectSphere(p, d, owner->upperRadius, &tIn, &tEnd) || tIn > 0) return owner->sunTransmittance;
    double innerNear, innerFar;
    if (IntersectSphere(p, d, owner->lowerRadius, &innerNear, &innerFar)) {
        if (innerFar < 0) return Color(0, 0, 0);  // the planet stands between the sun and p
        tEnd = innerNear;
    }
    // A light path that only grazes the shell has no length: p sits where it enters.
    const double pathLength = tEnd - tIn;
    const double position = pathLength > 0 ? (0 - tIn) / pathLength : 0;

    const Vec2d map = Project(p);
    const int ix = nodeIndex(map.x);
    const int iy = nodeIndex(map.y);
    const double fx = map.x - ix;
    const double fy = map.y - iy;
    const Color c00 = CellTransmittance(ctx, ix, iy, position);
    const Color c01 = CellTransmittance(ctx, ix, iy + 1, position);
    const Color c10 = CellTransmittance(ctx, ix + 1, iy, position);
    const Color c11 = CellTransmittance(ctx, ix + 1, iy + 1, position);
    const Color a = c00 + (c01 - c00) * fy;
    const Color b = c10 + (c11 - c10) * fy;
    return a + (b - a) * fx;
}

Color VolumetricShadowmap::CellTransmittance(const FunContext& ctx, int ix, int iy, double position) {
    if (owner == nullptr) return Color(1, 1, 1);
    const int lastNode = blocksPerSide * kNodesPerBlockSide - 1;
    if (ix < 0 || iy < 0 || ix > lastNode || iy > lastNode) {
        requestOutsideMap();
        return owner->sunTransmittance;
    }
    requestInsideMap();
    const Vec3d d = lightDirection(*owner);
    if (d.Length2() == 0) return owner->sunTransmittance;
    const Vec3d P = Unproject(ix, iy);
    double tIn, tEnd;
    if (!IntersectSphere(P, d, owner->upperRadius, &tIn, &tEnd)) return owner->sunTransmittance;
    double innerNear, innerFar;
    if (IntersectSphere(P, d, owner->lowerRadius, &innerNear, &innerFar)) tEnd = innerNear;

    ShadowKnot* knots = nodeKnots(ix, iy);
    if (knots == nullptr) return owner->sunTransmittance;
    if (knots[0].position == kNotComputed) computeNode(ctx, knots, LightPath{P, d, tIn, tEnd});
    return lookupProfile(knots, position);
}

VolumetricShadowmap::ShadowKnot* VolumetricShadowmap::nodeKnots(int ix, int iy) {
    const int bx = ix / kNodesPerBlockSide;
    const int by = iy / kNodesPerBlockSide;
    ShadowBlock*& block = blocks[static_cast<std::size_t>(blocksPerSide) * by + bx];
    if (block == nullptr) {
        block = new (std::nothrow) ShadowBlock();
        if (block == nullptr) return nullptr;
        ++blockCount;
    }
    const int cx = ix % kNodesPerBlockSide;
    const int cy = iy % kNodesPerBlockSide;
    return &block->knots[kKnots * (kNodesPerBlockSide * cy + cx)];
}

// Integrates the shadowing medium along the node's light path and keeps four evenly spaced
// samples of it. With fewer than two samples the node stays uncomputed and is tried again.
void VolumetricShadowmap::computeNode(const FunContext& ctx, ShadowKnot* knots, const LightPath& path) {
    const AVolumetricFog& fog = *owner;
    FunContext q = ctx;
    const double invScale = 1 / fog.paramScale;
    const double logStop = std::log(fog.paramStopTransparency);
    Color L = fog.logSunTransmittance;
    pathSampleCount = 0;
    double t = path.tIn;
    if (path.tIn < path.tEnd) {
        for (;;) {
            const Vec3d pos = path.P + path.d * t;
            q.point = pos;
            q.pointCopy = pos;
            q.pointCopy2 = pos;
            q.altitude = (pos.Length() - fog.lowerRadius) / (fog.upperRadius - fog.lowerRadius);
            q.sampleSize = kSampleSizeOfShadingStep * fog.paramShadingStep;
            double step = std::fabs(std::trunc(fog.params[AVolumetricFog::kStepSizeFunction]->GetDouble(&q))) +
                          fog.paramShadingStep;
            double tNext = t + step;
            if (!(step > std::fabs(t) * kNegligibleStep)) {  // a step that would not advance takes the rest of the path
                step = path.tEnd - t;
                tNext = path.tEnd;
            }
            if (tNext > path.tEnd) step = path.tEnd - t;
            const double amount = fog.params[AVolumetricFog::kShadowDensity]->GetDouble(&q) * step * invScale;
            const Color A = fog.params[AVolumetricFog::kShadowAbsorbance]->GetColor(&q);
            L = L - A * amount;
            const PathSample sample = {static_cast<float>((t - path.tIn) / (path.tEnd - path.tIn)),
                                       static_cast<float>(L.red), static_cast<float>(L.green),
                                       static_cast<float>(L.blue)};
            StoreRecordAt(pathSamples, static_cast<std::size_t>(pathSampleCount), sample);
            ++pathSampleCount;
            t = tNext;
            const bool opaque = L.red < logStop && L.green < logStop && L.blue < logStop;
            if (opaque || !(tNext < path.tEnd)) break;
        }
    }
    if (pathSampleCount < 2) return;
    for (int k = 0; k < kKnots; ++k) {
        const PathSample& s = pathSamples[static_cast<std::size_t>((pathSampleCount - 1) * k / 3)];
        knots[k].position = s.position;
        knots[k].logTransmittance = fColor(s.logRed, s.logGreen, s.logBlue);
    }
}

Color VolumetricShadowmap::lookupProfile(const ShadowKnot* k, double x) const {
    if (x < k[0].position) {
        // Before a first knot at the path's very start lies unshadowed sunlight.
        const double f = k[0].position > 0 ? x / k[0].position : 0;
        const Color first(k[0].logTransmittance.red, k[0].logTransmittance.green, k[0].logTransmittance.blue);
        return exponential(owner->logSunTransmittance + (first - owner->logSunTransmittance) * f);
    }
    const float xf = SinglePrecision(x);
    fColor L;
    if (static_cast<float>(k[3].position) < xf) {
        L = k[3].logTransmittance;
    } else {
        int lo = 0, hi = 3;
        while (lo + 1 < hi) {
            const int mid = (lo + hi) / 2;
            if (static_cast<float>(k[mid].position) <= xf)
                lo = mid;
            else
                hi = mid;
        }
        const float p0 = static_cast<float>(k[lo].position);
        const float p1 = static_cast<float>(k[lo + 1].position);
        if (!(p0 <= xf && xf <= p1)) DebugLog("bad binary search");
        // Knots at one position (a profile steeper than float resolves) meet without a slope.
        const float f = p1 > p0 ? SinglePrecision((xf - p0) / (p1 - p0)) : 0.0f;
        const fColor& a = k[lo].logTransmittance;
        const fColor& b = k[lo + 1].logTransmittance;
        L = fColor(SinglePrecision(a.red + (b.red - a.red) * f), SinglePrecision(a.green + (b.green - a.green) * f),
                   SinglePrecision(a.blue + (b.blue - a.blue) * f));
    }
    return exponential(Color(L.red, L.green, L.blue));
}
