#include "isosurface/FreeSpaceCache.h"

#include "common/SphereExit.h"

bool FreeSpaceCache::Lookup(const Vec3d& p, double d, const Vec3d& dir, double* stepLength) {
    for (const FreeSpaceSample* x = AtReadPosition(); x != nullptr; PassOver(), x = AtReadPosition()) {
        const double rayDistance = x->rayDistance;
        const double radius = x->radius;
        // The sphere begins further along the ray: wait at this sample.
        if (d <= rayDistance - radius) return false;
        const SphereExit exit = ExitFromSphere(x->centre, radius, p, dir);
        // Every sample whose sphere holds p is carried over, also one on its skin by rounding,
        // which offers no step and is passed over rather than examined again.
        if (exit.inside) Store(*x);
        if (exit.exits) {
            *stepLength = exit.distance;
            return true;
        }
    }
    return false;
}
