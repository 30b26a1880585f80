#pragma once
// The planet's ground as the host shades it: a sphere about the centre with a ground colour
// (possibly an expression of the point) lit by the scene's lights, diffusely, without shadows.
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Light.h"
#include "host/Vec.h"
#include "refhost/scene/Scene.h"

// Distance along the unit direction D from the eye to the sphere of the given radius, or a
// negative value when the ray misses it.
double HitPlanet(const Vec3d& eye, const Vec3d& D, double radius);

// Sets the context for the ground point P (point, normal, altitude, uv = longitude, latitude)
// and returns the lit ground colour: albedo x (ambient + sum of lights x cosine of incidence).
Color ShadeGround(const ColourSource& ground, const Color& ambient, const Vec3d& P, double radius, FunContext& ctx);
