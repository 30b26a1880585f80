#pragma once
// The parameter values a check runs a plug-in with: its defaults, random values within the ranges
// (reproducible from the seed), and every ranged parameter at its lower and at its upper end.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/ParamObj.h"
#include "validate/PluginUnderTest.h"

enum class ParameterChoice { kDefaults, kRandom, kRandomFunctions, kLowerEnds, kUpperEnds };

struct ParameterSet {
    ParameterSet(ParameterChoice choice, std::uint64_t seed, std::vector<FixedParameter> fixed = {})
        : choice(choice), seed(seed), fixed(std::move(fixed)) {}

    ParameterChoice choice;
    std::uint64_t seed;
    std::vector<FixedParameter> fixed;  // written last, over the set's own values
    std::string Describe() const;       // "random values (seed 7)", for messages
};

// The sets every run of a check goes through, in order.
std::vector<ParameterSet> StandardParameterSets(std::uint64_t seed, const std::vector<FixedParameter>& fixed = {});
std::string ParameterSetCount();  // how many there are, for messages

// Writes the set's values as the host's editor does (Set with the edit context, then Update with
// the parameter's index), then Update(-1).
void ApplyParameterSet(ParamObj& object, const ParameterSet& set);

// Parses "Name=value" (a number, or "r,g,b" for a colour); false when it is neither.
bool ParseFixedParameter(const std::string& assignment, FixedParameter* fixed);

// Connects every constant parameter of the object to a function giving its value that counts its
// reads, so that ParameterReads can tell what a call read; functions of position count themselves.
void CountParameterReads(ParamObj& object);
std::int64_t ParameterReads();  // of the calling thread so far

// A parameter whose range is narrower than its kind's widest: its ends mean something.
bool HasDeclaredRange(const Param& param);
