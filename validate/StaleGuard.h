#pragma once
// A state reference the root would no longer trust, made to fault when read: it points into a page
// of the validator's own that no one may read or write, so a plug-in that reads through it stops
// at once, and the check says which call did it.
#include "root/SubAtmos.h"

class StaleGuard {
public:
    // Maps the page and watches for faults in it; message is the check's verdict at such a fault.
    explicit StaleGuard(const char* message);
    ~StaleGuard();
    StaleGuard(const StaleGuard&) = delete;
    StaleGuard& operator=(const StaleGuard&) = delete;

    // A reference whose every field lies in the poisoned page.
    SubAtmosRayState* Reference() const;
};
