#pragma once
// The three plug-in factories. They hold no data; Plugin() hands out a new one on every call.
#include "host/Plugin.h"

class AVolumetricFogPlug : public Plugin {
public:
    unsigned int UniqueID() override;
    int ObjectType() override;
    Plugged* Create() override;
    char* TypeName() override;
    int Flags() override;
};

class AtmosRootPlug : public Plugin {
public:
    unsigned int UniqueID() override;
    int ObjectType() override;
    Plugged* Create() override;
    char* TypeName() override;
    int Flags() override;
};

class SAIsosurfacePlug : public Plugin {
public:
    unsigned int UniqueID() override;
    int ObjectType() override;
    unsigned int ObjectTypeFamily() override;
    Plugged* Create() override;
    char* TypeName() override;
    int Flags() override;
};

// The factory for a plug-in index 0..2, or null.
Plugin* CreateFactory(int index);
