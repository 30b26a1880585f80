#include "common/VolumetricShadowmap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

#include "common/DebugLog.h"
#include "common/RecordBuffer.h"
#include "common/ShellGeometry.h"
#include "common/SinglePrecision.h"
#include "host/Core.h"

namespace {
constexpr std::size_t kReservedPathSamples = 4096;
LogOnce pathBudgetSpent("VolumetricShadowmap: a light path took as many samples as its budget allows; it ends there");

// A thread waiting for a node that another computes: a few yields for the usual short wait, then
// sleeps that double up to a millisecond, so that a long wait costs the machine next to nothing.
class WaitBackOff {
public:
    void Wait() {
        if (yields < kYields) {
            ++yields;
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }

private:
    static constexpr int kYields = 64;
    static constexpr std::chrono::microseconds kLongestPause{1000};
    int yields = 0;
    std::chrono::microseconds pause{1};
};

constexpr double kSampleSizeOfShadingStep = 0.51;
constexpr int kKnots = VolumetricShadowmap::ShadowBlock::kKnotsPerNode;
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

// The profile of a node nobody has computed: every knot at its marker, its colour default.
const VolumetricShadowmap::ShadowKnot kUncomputedNode[kKnots] = {};

void copyPublishedNodes(const VolumetricShadowmap::ShadowBlock& from, VolumetricShadowmap::ShadowBlock& to) {
    using Block = VolumetricShadowmap::ShadowBlock;
    for (int node = 0; node < Block::kNodes; ++node) {
        if (from.states[node].load(std::memory_order_acquire) != Block::kPublished) continue;
        std::copy(&from.knots[kKnots * node], &from.knots[kKnots * (node + 1)], &to.knots[kKnots * node]);
        to.states[node].store(Block::kPublished, std::memory_order_relaxed);
    }
}

Color exponential(const Color& logT) { return Color(std::exp(logT.red), std::exp(logT.green), std::exp(logT.blue)); }
Color colourOf(const fColor& c) { return Color(c.red, c.green, c.blue); }

// Kept out of the lookup, which is on the path of every query.
void logBadBinarySearch() { DebugLog("bad binary search"); }
}  // namespace

VolumetricShadowmap::VolumetricShadowmap() : family(std::make_shared<ShadowStoreFamily>()) {
    if (pathSampleBytes.Take(kReservedPathSamples * sizeof(PathSample))) pathSamples.reserve(kReservedPathSamples);
}

VolumetricShadowmap::~VolumetricShadowmap() { Cleanup(); }

void VolumetricShadowmap::Resize(int n) {
    Cleanup();
    if (n < 0) n = 0;
    blocksPerSide = n;
    blocks.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), nullptr);
}

// Blocks belong to the store; the last map to let it go releases them and accounts for them.
void VolumetricShadowmap::Cleanup() {
    std::int32_t released = 0;
    std::int32_t allocated = blockCount;
    bool accountable = true;
    for (ShadowBlock*& block : blocks) block = nullptr;
    if (store) {
        accountable = store->Release(blockCount, &released, &allocated);
        store.reset();
    }
    storeLeftBehind = false;
    DebugLogValues("AVolumetricFog::VolumetricShadowmap::Cleanup : ", released, " blocks deallocated");
    if (accountable && released != allocated) DebugLog("Cleanup bug");
    blockCount = 0;
}

void VolumetricShadowmap::ShareWith(const VolumetricShadowmap& origin) { family = origin.family; }

void VolumetricShadowmap::Detach() { moveToFamily(std::make_shared<ShadowStoreFamily>()); }

void VolumetricShadowmap::Follow(const ShadowChange& change) { moveToFamily(family->Successor(change)); }

// What the map computed belongs to the inputs it had: it is offered to nobody from now on. Until
// the map is used again it may still share the store (a preparation usually comes first and
// releases it); at its next request it takes what is published so far onto a store of its own.
void VolumetricShadowmap::moveToFamily(std::shared_ptr<ShadowStoreFamily> next) {
    if (store) family->Withdraw(store.get());
    family = std::move(next);
    storeLeftBehind = store != nullptr;
}

void VolumetricShadowmap::keepStoreOfOwn() {
    storeLeftBehind = false;
    if (!store->Shared()) return;
    // Others go on filling the shared store: keep what is published so far on a store of one's own.
    auto own = std::make_shared<ShadowStore>(store->inputs);
    std::int32_t copied = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i] = nullptr;
        const ShadowBlock* from = store->Block(i);
        if (from == nullptr) continue;
        ShadowBlock* to = new (std::nothrow) ShadowBlock();
        if (to == nullptr) continue;  // its nodes are computed again when asked for
        copyPublishedNodes(*from, *to);
        blocks[i] = own->Publish(i, to);
        ++copied;
    }
    std::int32_t freed = 0, allocated = 0;
    store->Release(blockCount, &freed, &allocated);
    store = std::move(own);
    blockCount = copied;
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
    if (medium == nullptr) return Color(1, 1, 1);
    if (!bindStore()) return medium->SunTransmittance();
    const Vec3d& d = lightDirection;
    if (d.Length2() == 0) return medium->SunTransmittance();  // no sun, nothing casts its shadow
    const Vec3d& p = ctx.point;
    double tIn, tEnd;
    // Sunlight that has not crossed the shell yet is unshadowed.
    if (!IntersectSphere(p, d, medium->UpperRadius(), &tIn, &tEnd) || tIn > 0) return medium->SunTransmittance();
    double innerNear, innerFar;
    if (IntersectSphere(p, d, medium->LowerRadius(), &innerNear, &innerFar)) {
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
    Color corners[4];
    const int lastNode = blocksPerSide * kNodesPerBlockSide - 1;
    if (ix < -1 || iy < -1 || ix > lastNode || iy > lastNode) {
        // No corner of the cell lies on the map: each is a request outside it.
        requestOutsideMap();
        for (Color& corner : corners) corner = medium->SunTransmittance();
    } else if (!readComputedCell(ix, iy, position, corners)) {
        corners[0] = CellTransmittance(ctx, ix, iy, position);
        corners[1] = CellTransmittance(ctx, ix, iy + 1, position);
        corners[2] = CellTransmittance(ctx, ix + 1, iy, position);
        corners[3] = CellTransmittance(ctx, ix + 1, iy + 1, position);
    }
    const Color& c00 = corners[0];
    const Color& c01 = corners[1];
    const Color& c10 = corners[2];
    const Color& c11 = corners[3];
    const Color a = c00 + (c01 - c00) * fy;
    const Color b = c10 + (c11 - c10) * fy;
    return a + (b - a) * fx;
}

Color VolumetricShadowmap::CellTransmittance(const FunContext& ctx, int ix, int iy, double position) {
    if (medium == nullptr) return Color(1, 1, 1);
    const int lastNode = blocksPerSide * kNodesPerBlockSide - 1;
    if (ix < 0 || iy < 0 || ix > lastNode || iy > lastNode) {
        requestOutsideMap();
        return medium->SunTransmittance();
    }
    requestInsideMap();
    if (!bindStore()) return medium->SunTransmittance();
    const std::size_t index =
        static_cast<std::size_t>(blocksPerSide) * (iy / kNodesPerBlockSide) + ix / kNodesPerBlockSide;
    const int node = kNodesPerBlockSide * (iy % kNodesPerBlockSide) + ix % kNodesPerBlockSide;
    // A node computed for this shell has a light line that meets it: no need to trace it again.
    if (medium->UpperRadius() == preparedUpperRadius) {
        const ShadowBlock* block = blocks[index];
        if (block != nullptr && block->states[node].load(std::memory_order_acquire) == ShadowBlock::kPublished)
            return lookupProfile(&block->knots[kKnots * node], position);
    }
    const Vec3d& d = lightDirection;
    if (d.Length2() == 0) return medium->SunTransmittance();
    const Vec3d P = Unproject(ix, iy);
    double tIn, tEnd;
    if (!IntersectSphere(P, d, medium->UpperRadius(), &tIn, &tEnd)) return medium->SunTransmittance();
    double innerNear, innerFar;
    if (IntersectSphere(P, d, medium->LowerRadius(), &innerNear, &innerFar)) tEnd = innerNear;

    ShadowBlock* block = nodeBlock(index);
    if (block == nullptr) return medium->SunTransmittance();
    return computedTransmittance(ctx, *block, node, LightPath{P, d, tIn, tEnd}, position);
}

// The usual query: its cell's four corners are computed nodes of one block for this shell, and are
// read as CellTransmittance would read them, without tracing their light lines again.
bool VolumetricShadowmap::readComputedCell(int ix, int iy, double position, Color corners[4]) {
    const int lastNode = blocksPerSide * kNodesPerBlockSide - 1;
    if (ix < 0 || iy < 0 || ix >= lastNode || iy >= lastNode || medium->UpperRadius() != preparedUpperRadius)
        return false;
    const unsigned ux = static_cast<unsigned>(ix), uy = static_cast<unsigned>(iy);
    const unsigned side = kNodesPerBlockSide;
    const unsigned cx = ux % side, cy = uy % side;
    if (cx == side - 1 || cy == side - 1) return false;  // the corners lie in two blocks
    const ShadowBlock* block = blocks[static_cast<std::size_t>(blocksPerSide) * (uy / side) + ux / side];
    if (block == nullptr) return false;
    // (ix, iy), (ix, iy + 1), (ix + 1, iy), (ix + 1, iy + 1)
    const unsigned nodes[4] = {side * cy + cx, side * (cy + 1) + cx, side * cy + cx + 1, side * (cy + 1) + cx + 1};
    for (unsigned node : nodes)
        if (block->states[node].load(std::memory_order_acquire) != ShadowBlock::kPublished) return false;
    requestInsideMap();
    for (int i = 0; i < 4; ++i) corners[i] = lookupProfile(&block->knots[kKnots * nodes[i]], position);
    return true;
}

bool VolumetricShadowmap::bindStore() {
    if (store) {
        if (storeLeftBehind) keepStoreOfOwn();
        return true;
    }
    if (blocks.empty()) return false;
    // The light paths follow the sun's direction; its length plays no part. Zero without a sun.
    double length = 0;
    if (!UnitDirection(medium->SunDirection(), &lightDirection, &length)) lightDirection = Vec3d();
    preparedUpperRadius = medium->UpperRadius();
    store = family->StoreFor(preparedInputs());
    return true;
}

ShadowInputs VolumetricShadowmap::preparedInputs() const {
    const ShadowMedium& m = *medium;
    ShadowInputs in;
    in.blocksPerSide = blocksPerSide;
    in.projection = projection;
    in.inverseProjection = inverseProjection;
    in.lightDirection = lightDirection;
    in.planetRadius = globalCore->PlanetRadius();
    in.lowerRadius = m.LowerRadius();
    in.upperRadius = m.UpperRadius();
    in.scale = m.Scale();
    in.shadingStep = m.ShadingStep();
    in.stopTransparency = m.StopTransparency();
    in.sunTransmittance = m.SunTransmittance();
    in.logSunTransmittance = m.LogSunTransmittance();
    return in;
}

VolumetricShadowmap::ShadowBlock* VolumetricShadowmap::nodeBlock(std::size_t index) {
    ShadowBlock*& cached = blocks[index];
    if (cached != nullptr) return cached;
    ShadowBlock* block = store->Block(index);
    if (block == nullptr) {
        ShadowBlock* fresh = new (std::nothrow) ShadowBlock();
        if (fresh == nullptr) return nullptr;
        block = store->Publish(index, fresh);
        if (block == fresh)
            ++blockCount;
        else
            delete fresh;  // another map published the block first
    }
    cached = block;
    return block;
}

// The first map to need a node computes and publishes it; a map that finds it being computed waits
// for that node alone.
Color VolumetricShadowmap::computedTransmittance(const FunContext& ctx, ShadowBlock& block, int node,
                                                 const LightPath& path, double position) {
    std::atomic<std::uint8_t>& state = block.states[node];
    ShadowKnot* knots = &block.knots[kKnots * node];
    WaitBackOff backOff;
    for (;;) {
        std::uint8_t seen = state.load(std::memory_order_acquire);
        if (seen == ShadowBlock::kPublished) return lookupProfile(knots, position);
        if (seen == ShadowBlock::kBeingComputed) {
            backOff.Wait();
            continue;
        }
        if (!state.compare_exchange_weak(seen, ShadowBlock::kBeingComputed, std::memory_order_acquire)) continue;
        ShadowKnot computed[kKnots];
        bool complete = false;
        try {
            complete = computeNode(ctx, computed, path);
        } catch (...) {
            state.store(ShadowBlock::kNotComputed, std::memory_order_release);
            throw;
        }
        // A path of fewer than two samples has no profile: it is published as the uncomputed one,
        // which it reads as anyway, so that nobody computes it again.
        if (!complete) std::copy(kUncomputedNode, kUncomputedNode + kKnots, computed);
        std::copy(computed, computed + kKnots, knots);
        state.store(ShadowBlock::kPublished, std::memory_order_release);
        return lookupProfile(knots, position);
    }
}

// Steps along the node's light path through the shadowing medium, handing visit each sample
// with its index.
template <class Visit>
void VolumetricShadowmap::walkLightPath(const FunContext& ctx, const LightPath& path, Visit&& visit) {
    const ShadowMedium& m = *medium;
    FunContext q = ctx;
    const double invScale = OpticalDepthPerMetre(m.Scale());
    const double logStop = std::log(m.StopTransparency());
    const double lower = m.LowerRadius();
    const double upper = m.UpperRadius();
    const double shadingStep = m.ShadingStep();
    Color L = m.LogSunTransmittance();
    std::int32_t count = 0;
    double t = path.tIn;
    if (!(path.tIn < path.tEnd)) return;
    for (;;) {
        const Vec3d pos = path.P + path.d * t;
        q.point = pos;
        q.pointCopy = pos;
        q.pointCopy2 = pos;
        q.altitude = (pos.Length() - lower) / (upper - lower);
        q.sampleSize = kSampleSizeOfShadingStep * shadingStep;
        double step = std::fabs(std::trunc(m.StepSize(&q))) + shadingStep;
        double tNext = t + step;
        if (!(step > std::fabs(t) * kNegligibleStep)) {  // a step that would not advance takes the rest of the path
            step = path.tEnd - t;
            tNext = path.tEnd;
        }
        if (tNext > path.tEnd) step = path.tEnd - t;
        const double amount = m.ShadowDensity(&q) * step * invScale;
        const Color A = m.ShadowAbsorbance(&q);
        L = L - A * amount;
        const PathSample sample = {static_cast<float>((t - path.tIn) / (path.tEnd - path.tIn)),
                                   static_cast<float>(L.red), static_cast<float>(L.green), static_cast<float>(L.blue)};
        visit(count, sample);
        ++count;
        t = tNext;
        const bool opaque = L.red < logStop && L.green < logStop && L.blue < logStop;
        // A path of more samples than its budget ends there (one log line per process).
        if (count == kPathSampleBudget) pathBudgetSpent();
        if (opaque || !(tNext < path.tEnd) || count == kPathSampleBudget) break;
    }
}

// Integrates the shadowing medium along the node's light path and keeps four evenly spaced
// samples of it. With fewer than two samples the node has no profile (false).
bool VolumetricShadowmap::computeNode(const FunContext& ctx, ShadowKnot* knots, const LightPath& path) {
    pathSampleCount = 0;
    pathOverflowed = false;
    walkLightPath(ctx, path, [this](std::int32_t, const PathSample& sample) {
        keepPathSample(sample);
        ++pathSampleCount;
    });
    if (pathSampleCount < 2) return false;
    if (pathOverflowed) {
        pickKnotsAgain(ctx, path, knots);
        return true;
    }
    for (int k = 0; k < kKnots; ++k) {
        const PathSample& s =
            pathSamples[static_cast<std::size_t>(static_cast<std::int64_t>(pathSampleCount - 1) * k / 3)];
        knots[k].position = s.position;
        knots[k].logTransmittance = fColor(s.logRed, s.logGreen, s.logBlue);
    }
    return true;
}

// The path again, now that its length is known, keeping only the samples the knots take.
void VolumetricShadowmap::pickKnotsAgain(const FunContext& ctx, const LightPath& path, ShadowKnot* knots) {
    std::int64_t wanted[kKnots];
    for (int k = 0; k < kKnots; ++k) wanted[k] = static_cast<std::int64_t>(pathSampleCount - 1) * k / 3;
    walkLightPath(ctx, path, [&](std::int32_t index, const PathSample& s) {
        for (int k = 0; k < kKnots; ++k) {
            if (wanted[k] != index) continue;
            knots[k].position = s.position;
            knots[k].logTransmittance = fColor(s.logRed, s.logGreen, s.logBlue);
        }
    });
}

void VolumetricShadowmap::keepPathSample(const PathSample& sample) {
    const std::size_t slot = static_cast<std::size_t>(pathSampleCount);
    if (pathOverflowed || (slot >= pathSamples.capacity() && !growPathSamples())) {
        pathOverflowed = true;
        return;
    }
    StoreRecordAt(pathSamples, slot, sample);
}

// Doubles the array, up to kMaxPathSamples and as far as the process's budget allows.
bool VolumetricShadowmap::growPathSamples() {
    const std::size_t capacity = pathSamples.capacity();
    const std::size_t grown = std::min(std::max<std::size_t>(1, 2 * capacity), kMaxPathSamples);
    if (grown <= capacity || !pathSampleBytes.Take((grown - capacity) * sizeof(PathSample))) return false;
    pathSamples.reserve(grown);
    return true;
}

MemoryBudget& VolumetricShadowmap::LightPathBudget() {
    static MemoryBudget budget(kLightPathBudgetBytes);
    return budget;
}

Color VolumetricShadowmap::lookupProfile(const ShadowKnot* k, double x) const {
    if (x < k[0].position) {
        // Before a first knot at the path's very start lies unshadowed sunlight.
        const double f = k[0].position > 0 ? x / k[0].position : 0;
        const Color first(k[0].logTransmittance.red, k[0].logTransmittance.green, k[0].logTransmittance.blue);
        return exponential(medium->LogSunTransmittance() + (first - medium->LogSunTransmittance()) * f);
    }
    const float xf = SinglePrecision(x);
    if (static_cast<float>(k[3].position) < xf) return exponential(colourOf(k[3].logTransmittance));
    // The bracket a binary search of the four knots finds: halved from (0, 3) twice.
    const int lo = static_cast<float>(k[1].position) <= xf ? (static_cast<float>(k[2].position) <= xf ? 2 : 1) : 0;
    const float p0 = static_cast<float>(k[lo].position);
    const float p1 = static_cast<float>(k[lo + 1].position);
    if (!(p0 <= xf && xf <= p1)) logBadBinarySearch();
    // Knots at one position (a profile steeper than float resolves) meet without a slope.
    const float f = p1 > p0 ? SinglePrecision((xf - p0) / (p1 - p0)) : 0.0f;
    const fColor& a = k[lo].logTransmittance;
    const fColor& b = k[lo + 1].logTransmittance;
    return exponential(Color(SinglePrecision(a.red + (b.red - a.red) * f),
                             SinglePrecision(a.green + (b.green - a.green) * f),
                             SinglePrecision(a.blue + (b.blue - a.blue) * f)));
}
