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

CheckResult RunIsolated(const std::function<CheckResult()>& body, const IsolationLimits& limits);

// The call in progress, as the child announces it before calling into the plug-in: a crash or a
// hang is reported with it. hint tells the author what the call must cope with. Allocates nothing.
void NoteCall(const char* call, const char* hint = "");

// The parameter set the check is running with, added to the message of a crash or a hang.
void NoteSetting(const std::string& setting);

// Called in the child at a fault the validator recognises (a read of memory it has poisoned):
// the check fails with message, and the child ends at once.
[[noreturn]] void FailFromSignalHandler(const char* message);
