#pragma once
// A state reference the root would no longer trust, made to fault when read: every field lies in a
// closed poisoned page, so a plug-in that reads through it stops at once, and the check says which
// call did it.
#include "root/SubAtmos.h"
#include "validate/PoisonedPage.h"

class StaleGuard {
public:
    explicit StaleGuard(const char* message) : page(message) {}

    SubAtmosRayState* Reference() const { return static_cast<SubAtmosRayState*>(page.Address()); }

private:
    PoisonedPage page;
};
