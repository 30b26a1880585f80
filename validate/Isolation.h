#pragma once
// Runs a check's body in a child process of its own, with a time limit and a memory limit, so that
// a plug-in that crashes, hangs or runs away with memory fails that check and not the whole run.
#include <cstddef>
#include <functional>
#include <string>

#include "validate/CheckResult.h"

struct IsolationLimits {
    double seconds = 10;          // wall-clock time the whole check may take
    std::size_t memoryBytes = 0;  // address space of the child; 0 for none
};

// A failure the parent saw end the child (a crash, a hang, an exit) carries the ray family noted
// last, so that the run can leave that family out of the plug-in's later checks.
struct IsolatedResult {
    CheckResult result;
    bool childDied = false;  // crashed, hung or ended without a verdict
    bool hung = false;       // killed at the time limit
    std::string family;      // the ray family noted when it did
};

IsolatedResult RunIsolated(const std::function<CheckResult()>& body, const IsolationLimits& limits);

// The call in progress, as the child announces it before calling into the plug-in: a crash, a hang
// or a failure is reported with it. hint tells the author what the call must cope with. The notes
// are published whole, so a child killed while writing one leaves the previous one readable.
// Allocates nothing.
void NoteCall(const char* call, const char* hint = "");

// The parameter set the check is running with, and the ray in progress (its family, such as
// "zero-length", and its description), added to every failure's report.
void NoteSetting(const std::string& setting);
void NoteRay(const char* family, const char* description);

// A worker thread's calls leave the notes alone: they belong to the check's own thread.
void SilenceNotesOnThisThread();

// Called in the child at a fault the validator recognises (a read of memory it has poisoned):
// the check fails with message, and the child ends at once.
[[noreturn]] void FailFromSignalHandler(const char* message);
