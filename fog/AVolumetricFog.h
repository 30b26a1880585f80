#pragma once
// Placeholder identity of the volumetric fog; its parameters and ray work follow.
#include "host/Atmosphere.h"

class AVolumetricFog : public Atmosphere {
public:
    static constexpr unsigned int kUniqueID = 0x89157025u;
    static constexpr int kObjectType = 7;

    AVolumetricFog() { name = TypeName(); }
    unsigned int UniqueID() override { return kUniqueID; }
    int ObjectType() override { return kObjectType; }
    const char* TypeName() override { return "VQ Volumetric Fog (4e)"; }
};
