#pragma once
// Ordering of a root work list by the sub-atmospheres' next events. A list has at most eight
// entries, so it is kept in order by insertion and single-entry moves, without allocating.
#include <cstddef>
#include <vector>

#include "root/AtmosRoot.h"

// Ascending by nextDistance; entries with equal distances keep their order.
void SortByNextDistance(std::vector<SubAtmosEntry>& list);

// After the front entry was stepped: it goes behind every entry whose next event is not farther
// than its own new one.
void MoveFrontBack(std::vector<SubAtmosEntry>& list);
