#pragma once
// The simplest correct march of a fog's rays through its shell, for a render with the sample cache
// off, no surface, the film stage off and sunlight taken one shading step towards the sun: what the
// fog's own call costs beyond its host evaluations is measured against it. It reads the fog's
// mirrors and parameters and takes the same samples with the same step rule, the same host
// evaluations and the same arithmetic, so its colours are the fog's, bit for bit.
#include <cstdint>

#include "fog/AVolumetricFog.h"
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Vec.h"

class MinimalFogMarch {
public:
    explicit MinimalFogMarch(const AVolumetricFog& fog) : fog(fog) {}

    // The sun of the frame: one shading step towards it. The lights do not move within a frame.
    void BeginFrame(FunContext* ctx);

    // The colour seen from *from through the fog, as AVolumetricFog::Fog gives it.
    void Fog(FunContext* ctx, Color* colour, const Vec3d& from, const Vec3d& toOrDirection, bool toInfinity);

    std::uint64_t samples = 0;  // evaluated samples, all rays together

private:
    void march(FunContext& Q, Color* A, Color* T, const Vec3d& from, const Vec3d& D, double t0, double t1);
    void evaluate(FunContext& Q, const Vec3d& p, double invShell, double k, Color* sigma, Color* source) const;
    Color glare(FunContext* ctx, const Vec3d& from, const Vec3d& D) const;

    const AVolumetricFog& fog;
    Vec3d sunStep;
};
