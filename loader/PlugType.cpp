/*
 * Reads a factory's answers into a PlugType; DescribePlugType also makes one object, just long
 * enough to ask for its type name.
 */
#include "loader/PlugType.h"

#include <memory>

namespace vqload {

std::string TakeTypeName(Plugin& factory) {
    // The array form matters: it releases the text with delete[], even if building the string
    // throws.
    std::unique_ptr<char[]> text(factory.TypeName());
    return text ? std::string(text.get()) : std::string();
}

PlugType IdentifyFactory(int index, Plugin& factory) {
    PlugType type;
    type.index = index;
    type.factory = &factory;
    type.uniqueID = factory.UniqueID();
    type.objectType = factory.ObjectType();
    type.family = factory.ObjectTypeFamily();
    type.flags = factory.Flags();
    type.factoryTypeName = TakeTypeName(factory);
    return type;
}

PlugType DescribePlugType(int index, Plugin& factory) {
    PlugType type = IdentifyFactory(index, factory);
    if (std::unique_ptr<Plugged> probe{factory.Create()}) {
        const char* name = probe->TypeName();
        // Copied into the record before the probe is destroyed.
        type.objectTypeName = name ? name : "";
    }
    return type;
}

}  // namespace vqload
