#include "host/Plugged.h"

#include <memory>

#include "host/Plugin.h"

// A bare host object: no identity of its own, and no state beyond its name.
Plugged::Plugged() = default;
Plugged::~Plugged() = default;

unsigned int Plugged::UniqueID() { return 0; }
int Plugged::ObjectType() { return 0; }
unsigned int Plugged::ObjectTypeFamily() { return 0; }
const char* Plugged::TypeName() { return ""; }
const char* Plugged::Name() { return name.c_str(); }
int Plugged::Execute(int, void*) { return 0; }
int Plugged::Load(ZarnInputStream&) { return 0; }
int Plugged::Save(ZarnOutputStream&) { return 0; }
void Plugged::PostLoad() {}
void Plugged::AdditionalPostLoad() {}
void Plugged::SetLanguage(int) {}
void* Plugged::GetExternalData(int) { return nullptr; }

// A new object of the same plug-in type; a Plugged has nothing further to copy but its name.
Plugged* Plugged::Clone(int, int) {
    Plugin* factory = FindPlugin(UniqueID());
    std::unique_ptr<Plugged> clone(factory ? factory->Create() : nullptr);
    if (clone) clone->name = name;  // may run out of memory: the clone goes with the exception
    return clone.release();
}
