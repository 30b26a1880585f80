#include "host/Light.h"

Light::~Light() = default;

Light* LightList::First() {
    cursor = 0;
    return cursor < lights.size() ? lights[cursor] : nullptr;
}

Light* LightList::Next() {
    // The cursor stops one past the end, so further calls keep giving null.
    if (cursor < lights.size()) ++cursor;
    return cursor < lights.size() ? lights[cursor] : nullptr;
}

void LightList::Add(Light* light) {
    if (light) lights.push_back(light);
}

void LightList::Clear() {
    lights.clear();
    cursor = 0;
}
