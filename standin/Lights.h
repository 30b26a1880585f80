#pragma once
// The stand-in host's concrete lights. Their choices, which a real host makes for itself:
// - Colours are what arrives; there is no shadowing here (plug-ins trace their own shadows).
// - DirectionalLight: the same colour everywhere, travelling along -towards.
// - PointLight: the colour arrives unchanged when referenceDistance is 0 (the default); otherwise
//   it falls off with the inverse square of the distance, being exactly `colour` at
//   referenceDistance. At the light's own position the direction is (0, 0, 0) and the colour is
//   given without falloff.
// - SpotLight: a point light whose light leaves only within coneAngle (radians, half-angle about
//   axis) of its axis: a hard edge, full colour on and inside the cone, black outside.
// - A directional light has no position: Position() gives the unit direction towards it, the
//   (x, y, z) of its homogeneous position (w = 0). Lights with a position give w = 1.
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Light.h"
#include "host/Vec.h"
#include "host/ZarnApi.h"

class ZARN_API DirectionalLight : public Light {
public:
    // towards need not be unit length; it is normalised (a zero vector is kept as it is).
    DirectionalLight(const Vec3d& towards, const Color& colour);

    int LightKind() override { return kDirectionalLight; }
    void Illuminate(Color* out, FunContext* ctx, Vec3d* direction, int flags) override;
    Vec3d Position() override { return towards; }
    Vec4d HomogeneousPosition() override { return {towards.x, towards.y, towards.z, 0}; }

    Vec3d towards;  // unit vector from the scene towards the light
    Color colour;
};

class ZARN_API PointLight : public Light {
public:
    PointLight(const Vec3d& position, const Color& colour, double referenceDistance = 0);

    int LightKind() override { return kPointLight; }
    void Illuminate(Color* out, FunContext* ctx, Vec3d* direction, int flags) override;
    Vec3d Position() override { return position; }
    Vec4d HomogeneousPosition() override { return {position.x, position.y, position.z, 1}; }

    Vec3d position;
    Color colour;
    double referenceDistance;  // 0: no falloff

protected:
    // The colour arriving at distance d from the light, before any cone.
    Color fallenOff(double d) const;
};

class ZARN_API SpotLight : public PointLight {
public:
    SpotLight(const Vec3d& position, const Vec3d& axis, double coneAngle, const Color& colour,
              double referenceDistance = 0);

    int LightKind() override { return kSpotLight; }
    void Illuminate(Color* out, FunContext* ctx, Vec3d* direction, int flags) override;

    Vec3d axis;        // unit direction the spot shines along
    double coneAngle;  // half-angle of the cone, radians
};
