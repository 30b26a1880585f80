#pragma once
// The fog's lazily filled map of sunlight transmittance through its shadowing medium. The map lies
// in a plane perpendicular to the sun direction, centred on the eye; each node keeps a four-knot
// profile of log-transmittance along its light path, computed on first use in blocks of 16 x 16.
//
// Threads: one map serves one thread at a time, like its fog. The nodes themselves live in a store
// that the maps of a fog and its unedited clones share when they prepared alike (same eye, sun,
// radii and settings), so the render threads' clones of one frame fill each node once between
// them; a map that moves on (an edit, an animation step) keeps what it had on a store of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/MemoryBudget.h"
#include "common/ShadowMedium.h"
#include "common/ShadowStore.h"
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Matrix.h"
#include "host/Vec.h"

class VolumetricShadowmap {
public:
    using ShadowKnot = ::ShadowKnot;
    using ShadowBlock = ::ShadowBlock;
    static constexpr int kNodesPerBlockSide = ShadowBlock::kNodesPerSide;
    struct PathSample {
        float position;
        float logRed, logGreen, logBlue;
    };

    VolumetricShadowmap();
    ~VolumetricShadowmap();
    VolumetricShadowmap(const VolumetricShadowmap&) = delete;
    VolumetricShadowmap& operator=(const VolumetricShadowmap&) = delete;

    void Resize(int n);
    Vec2d Project(const Vec3d& p) const;  // (u, v) in nodes
    Vec3d Unproject(double u, double v) const;
    Color SunTransmittance(const FunContext& ctx);
    Color CellTransmittance(const FunContext& ctx, int ix, int iy, double position);
    void Cleanup();

    // The map of a clone: it may share the nodes of origin's preparations while neither is edited.
    void ShareWith(const VolumetricShadowmap& origin);
    // The owner's parameters changed in a way no other fog can be known to share: from now on the
    // map shares with nobody, and keeps the nodes it had on a store of its own.
    void Detach();
    // The owner moved on by a change its clones may make alike (the next frame, a parameter the
    // map reads set to a constant): the map keeps the nodes it had on a store of its own, and shares
    // its next preparations with the fogs that made the same change.
    void Follow(const ShadowChange& change);

    const ShadowMedium* medium = nullptr;  // what casts the shadows; none: nothing does
    Matrix projection;
    Matrix inverseProjection;
    std::vector<ShadowBlock*> blocks;  // blocksPerSide^2 entries, row-major; null: not allocated
    std::int32_t blocksPerSide = 0;
    std::int32_t blockCount = 0;  // blocks this map allocated since the last Cleanup
    // The samples of the node being computed, each map's array growing up to kMaxPathSamples as
    // far as the process's budget for these arrays allows (kLightPathBudgetBytes, all maps and
    // clones together). A path of more samples than its array holds is walked a second time to
    // pick its four knots: the knots are the same whichever way they were found.
    static constexpr std::size_t kMaxPathSamples = 0x100000;
    static constexpr std::size_t kLightPathBudgetBytes = std::size_t{64} << 20;
    // Samples one light path may take: a path across the whole of Earth's atmosphere (1e5 m) at the
    // smallest "Shading step" a user can set (0.01 m) takes 1e7. Past it the path ends, so that
    // one node cannot hold its ray, and the threads waiting for that node, for minutes; a node is
    // computed once per frame for every clone, so its budget may be far larger than a ray's.
    static constexpr std::int32_t kPathSampleBudget = 1 << 24;
    static MemoryBudget& LightPathBudget();
    std::vector<PathSample> pathSamples;
    std::int32_t pathSampleCount = 0;  // samples of the path so far, kept or not
    bool pathOverflowed = false;       // the path so far holds more samples than its array kept

private:
    // A node's light path: P + t d for t from tIn (entering the shell) to tEnd.
    struct LightPath {
        Vec3d P;
        Vec3d d;
        double tIn;
        double tEnd;
    };
    bool bindStore();  // the store of this preparation, found or made at the first request
    ShadowInputs preparedInputs() const;
    ShadowBlock* nodeBlock(std::size_t index);  // allocates the block on first use
    bool readComputedCell(int ix, int iy, double position, Color corners[4]);
    Color computedTransmittance(const FunContext& ctx, ShadowBlock& block, int node, const LightPath& path,
                                double position);
    bool computeNode(const FunContext& ctx, ShadowKnot* knots, const LightPath& path);
    template <class Visit>
    void walkLightPath(const FunContext& ctx, const LightPath& path, Visit&& visit);
    void keepPathSample(const PathSample& sample);
    bool growPathSamples();
    void pickKnotsAgain(const FunContext& ctx, const LightPath& path, ShadowKnot* knots);
    Color lookupProfile(const ShadowKnot* k, double x) const;  // a node's four knots k, at x along its line
    void moveToFamily(std::shared_ptr<ShadowStoreFamily> next);
    void keepStoreOfOwn();

    std::shared_ptr<ShadowStoreFamily> family;
    std::shared_ptr<ShadowStore> store;  // null until the first request after a Resize
    Vec3d lightDirection;                // unit; zero without a sun
    double preparedUpperRadius = 0;      // computed nodes are known to meet this shell
    bool storeLeftBehind = false;        // the store belongs to a family the map has left
    BudgetShare pathSampleBytes{&LightPathBudget()};
};
