#pragma once
// Placeholder identity of the volumetrics root; its parameters and ray work follow.
#include "host/Atmosphere.h"

class AtmosRoot : public Atmosphere {
public:
    static constexpr unsigned int kUniqueID = 0x07100000u;
    static constexpr int kObjectType = 7;

    AtmosRoot() { name = TypeName(); }
    unsigned int UniqueID() override { return kUniqueID; }
    int ObjectType() override { return kObjectType; }
    const char* TypeName() override { return "Volumetrics"; }
};
