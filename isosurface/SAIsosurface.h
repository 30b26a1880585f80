#pragma once
// Placeholder identity of the isosurface layer; its parameters and ray work follow.
#include "root/SubAtmos.h"

class SAIsosurface : public SubAtmos {
public:
    static constexpr unsigned int kUniqueID = 0x07100001u;

    SAIsosurface() { name = TypeName(); }
    unsigned int UniqueID() override { return kUniqueID; }
    const char* TypeName() override { return "Surface"; }

    bool IsRayTraced() override { return true; }
    void FrameBegin(FunContext*, double*) override {}
    void FrameEnd() override {}
    void PreviewBegin(FunContext*) override {}
    void PreviewEnd() override {}
    void RayBegin(FunContext*, SubAtmosRayState** state, const RayQuery*) override { *state = nullptr; }
    void RayEnd(SubAtmosRayState** state) override { *state = nullptr; }
    void PrimaryStep(FunContext*, SubAtmosRayState**) override {}
    void AddLight(FunContext*, SubAtmosRayState**, Vec3d, Color) override {}
};
