#pragma once
#include <cstddef>
#include <vector>
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Vec.h"
#include "host/ZarnApi.h"

// Light kinds plug-ins distinguish.
enum LightKindValue { kPointLight = 1, kDirectionalLight = 2, kSpotLight = 4 };

// A host light. Illuminate gives the light arriving at the context's point and the direction in
// which it travels there.
class ZARN_API Light {
public:
    virtual ~Light();

    virtual int LightKind() = 0;
    virtual void Illuminate(Color* colour, FunContext* ctx, Vec3d* direction, int flags) = 0;
    virtual Vec3d Position() = 0;
    // w = 0 for a directional light, whose (x, y, z) points towards the light.
    virtual Vec4d HomogeneousPosition() = 0;
};

// The scene's lights with a cursor of their own, walked with First and Next. The list does not own
// its lights. The cursor is state: threads never walk one list at once.
class ZARN_API LightList {
public:
    Light* First();
    Light* Next();

    void Add(Light* light);  // a null light is not added
    void Clear();
    std::size_t Count() const { return lights.size(); }

private:
    std::vector<Light*> lights;
    std::size_t cursor = 0;
};
