#pragma once
#include "host/Plugged.h"
#include "host/ZarnApi.h"

// A plug-in factory. Its interface has no destructor slot: factories are never released.
class ZARN_API Plugin {
public:
    virtual unsigned int UniqueID();
    virtual int ObjectType();
    virtual unsigned int ObjectTypeFamily();
    virtual Plugged* Create();
    virtual char* TypeName();  // a new string, released by the caller with delete[]
    virtual int Flags();

protected:
    ~Plugin() = default;
};

// The host's registry of factories, by UniqueID, through which Clone creates objects.
ZARN_API void RegisterPlugin(Plugin* factory);
ZARN_API Plugin* FindPlugin(unsigned int uniqueId);
