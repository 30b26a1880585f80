#include "host/Plugin.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

// The base factory answers like a type the host does not know and creates nothing.
unsigned int Plugin::UniqueID() { return 0; }
int Plugin::ObjectType() { return 0; }
unsigned int Plugin::ObjectTypeFamily() { return 0; }
Plugged* Plugin::Create() { return nullptr; }
char* Plugin::TypeName() {
    char* text = new (std::nothrow) char[1];
    if (text) text[0] = '\0';
    return text;
}
int Plugin::Flags() { return 0; }

namespace {
struct Registry {
    std::mutex lock;
    std::map<unsigned int, Plugin*> byId;
};

// Never destroyed: factories live as long as the process, and the registry is what keeps them
// (also from the leak checker's view, and for clones made while the process shuts down).
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}
}  // namespace

// The last factory registered for an identifier is the one Clone uses.
void RegisterPlugin(Plugin* factory) {
    if (!factory) return;
    const unsigned int id = factory->UniqueID();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.byId[id] = factory;
}

Plugin* FindPlugin(unsigned int uniqueId) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto found = r.byId.find(uniqueId);
    return found == r.byId.end() ? nullptr : found->second;
}
