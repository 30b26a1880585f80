#pragma once
// The parameter values a check runs a plug-in with: its defaults, random values within the ranges
// (reproducible from the seed), and every ranged parameter at its lower and at its upper end.
#include <cstdint>
#include <string>
#include <vector>

#include "host/ParamObj.h"

enum class ParameterChoice { kDefaults, kRandom, kRandomFunctions, kLowerEnds, kUpperEnds };

struct ParameterSet {
    ParameterChoice choice;
    std::uint64_t seed;
    std::string Describe() const;  // "random values (seed 7)", for messages
};

// The sets every run of a check goes through, in order.
std::vector<ParameterSet> StandardParameterSets(std::uint64_t seed);
std::string ParameterSetCount();  // how many there are, for messages

// Writes the set's values as the host's editor does (Set with the edit context, then Update with
// the parameter's index), then Update(-1).
void ApplyParameterSet(ParamObj& object, const ParameterSet& set);

// A parameter whose range is narrower than its kind's widest: its ends mean something.
bool HasDeclaredRange(const Param& param);
