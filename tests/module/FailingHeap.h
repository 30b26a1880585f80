#pragma once
// A heap that can be told to fail, for tests of running out of memory. Its source replaces the
// program's global allocation functions, so a test program that links it holds no other tests.
#include <functional>

class Plugged;

long LiveBlocks();                            // blocks allocated and not yet released
int Failures();                               // allocations made to fail so far
void FailNextNothrowAllocation();             // the next non-throwing new gives null
void FailThrowingAllocationAfter(int count);  // the throwing new succeeds count times, then throws once
void DisarmFailures();

// The allocation-failure loop: runs make() with its first allocation failing, then its second, and
// so on, until make() needs fewer allocations than the one made to fail. Each run that meets its
// failure must throw std::bad_alloc, give no object and leave no block allocated; the first run
// that does not ends the loop. *allocations: the runs that met their failure (so make()'s
// allocations, when it passed), up to mostAllocations.
void ExpectEachAllocationFailureLeavesNothing(const std::function<Plugged*()>& make, int mostAllocations,
                                              int* allocations);
