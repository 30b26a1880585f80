/*
 * Holds the process-wide memory budget and wraps Find's scan to return a copied record.
 */
#include "fog/SampleCache.h"

MemoryBudget& SampleCache::ProcessBudget() {
    // Built on first use, so even a cache constructed during static initialisation finds it ready.
    static MemoryBudget budget(kProcessBudgetBytes);
    return budget;
}

SampleCache::LookupResult SampleCache::Lookup(const Vec3d& p, float t, const Vec3d& D) {
    LookupResult result;
    if (const SampleRecord* record = Find(p, t, D, &result.exitDistance)) {
        result.hit = true;
        result.record = *record;
    }
    return result;
}
