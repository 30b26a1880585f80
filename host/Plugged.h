#pragma once
// The host's plug-in object interface. The virtual operations stand in the order the host calls
// them through; do not reorder, insert or remove any.
#include <string>
#include <vector>
#include "host/FunContext.h"
#include "host/ZarnApi.h"
#include "host/ZarnStream.h"

struct OTYPEFamilyPair {
    int objectType;
    unsigned int family;
};

typedef int SPWidgetType;

class ZARN_API Plugged {
public:
    Plugged();

    virtual unsigned int UniqueID();
    virtual int ObjectType();
    virtual unsigned int ObjectTypeFamily();
    virtual const char* TypeName();
    virtual const char* Name();
    virtual int Execute(int command, void* data);
    virtual int Load(ZarnInputStream& in);
    virtual int Save(ZarnOutputStream& out);
    virtual void PostLoad();
    virtual void AdditionalPostLoad();
    virtual void SetLanguage(int language);
    virtual void* GetExternalData(int what);
    virtual ~Plugged();
    virtual Plugged* Clone(int a, int b);

    std::string name;
};
