#pragma once
// A page of the validator's own that a plug-in may not touch while it is closed: a read or write
// of it stops the check at once with the page's verdict, and the report names the call that did it.
// Used for state references the root would no longer trust, and for the root's RayQuery between
// the calls that may read it.
#include <cstddef>

class PoisonedPage {
public:
    // Maps the page (closed) and watches for faults in it; verdict is the check's message at one.
    explicit PoisonedPage(const char* verdict);
    ~PoisonedPage();
    PoisonedPage(const PoisonedPage&) = delete;
    PoisonedPage& operator=(const PoisonedPage&) = delete;

    void* Address() const { return page; }
    void Open();   // readable and writable, for the validator to fill or a call that may read it
    void Close();  // no access

private:
    char* page = nullptr;  // its verdict is kept with it in the watched pages' table
};
