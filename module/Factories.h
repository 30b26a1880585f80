#pragma once
// The three plug-in factories. They hold no data; Plugin() hands out a new one on every call. The
// host's factory interface has no destructor slot (factories are never released), so neither have
// they a virtual destructor.
#include "host/Plugin.h"

class AVolumetricFogPlug : public Plugin {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    unsigned int UniqueID() override;
    int ObjectType() override;
    Plugged* Create() override;
    char* TypeName() override;
    int Flags() override;
};

class AtmosRootPlug : public Plugin {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    unsigned int UniqueID() override;
    int ObjectType() override;
    Plugged* Create() override;
    char* TypeName() override;
    int Flags() override;
};

class SAIsosurfacePlug : public Plugin {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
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
