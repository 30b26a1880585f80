#include "fog/SampleCache.h"

#include "common/SphereExit.h"

MemoryBudget& SampleCache::ProcessBudget() {
    static MemoryBudget budget(kProcessBudgetBytes);
    return budget;
}

SampleCache::LookupResult SampleCache::Lookup(const Vec3d& p, float t, const Vec3d& D) {
    LookupResult result;
    // Records lie in increasing t, so a sphere that starts beyond t ends the scan.
    for (const SampleRecord* record = AtReadPosition(); record != nullptr && record->t - record->radius < t;
         PassOver(), record = AtReadPosition()) {
        const SphereExit exit = ExitFromSphere(record->centre, record->radius, p, D);
        // A point on the sphere's skin by rounding is passed over like any point outside.
        if (exit.exits) {
            result.hit = true;
            result.record = *record;
            result.exitDistance = exit.distance;
            Store(*record);
            return result;
        }
    }
    return result;
}
