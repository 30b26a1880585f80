#pragma once
// The fog's lazily filled map of sunlight transmittance through its shadowing medium. The map lies
// in a plane perpendicular to the sun direction, centred on the eye; each node keeps a four-knot
// profile of log-transmittance along its light path, computed on first use in blocks of 16 x 16.
#include <cstdint>
#include <vector>

#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Matrix.h"
#include "host/Vec.h"

class AVolumetricFog;

class VolumetricShadowmap {
public:
    static constexpr int kNodesPerBlockSide = 16;

    struct ShadowKnot {
        double position = -1.0;  // along the light path: 0 entering the shell, 1 at its end
        fColor logTransmittance;
    };
    struct ShadowBlock {
        ShadowKnot knots[4 * kNodesPerBlockSide * kNodesPerBlockSide];
    };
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

    AVolumetricFog* owner = nullptr;  // whose fields and parameters the map reads
    Matrix projection;
    Matrix inverseProjection;
    std::vector<ShadowBlock*> blocks;  // blocksPerSide^2 entries, row-major; null: not allocated
    std::int32_t blocksPerSide = 0;
    std::int32_t blockCount = 0;
    std::vector<PathSample> pathSamples;
    std::int32_t pathSampleCount = 0;

private:
    // A node's light path: P + t d for t from tIn (entering the shell) to tEnd.
    struct LightPath {
        Vec3d P;
        Vec3d d;
        double tIn;
        double tEnd;
    };
    ShadowKnot* nodeKnots(int ix, int iy);  // allocates the node's block on first use
    void computeNode(const FunContext& ctx, ShadowKnot* knots, const LightPath& path);
    Color lookupProfile(const ShadowKnot* knots, double position) const;
};
