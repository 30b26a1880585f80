/*
 * Replays scripted events through the SubAtmos interface and records what the root passes in.
 * RayBegin pushes a state onto one stack that primary and light rays share; PrimaryStep, AddLight
 * and RayEnd then act on its top, whichever state the caller passes. A light ray must therefore
 * end before the ray beneath it is used again. The scripts are read in place and must not change
 * while a ray is live.
 */
#pragma once
// A sub-atmosphere that plays back a script of events, for testing how the root merges, lights and
// ends rays. Every call is written to a journal shared by the test's sub-atmospheres. Each RayBegin
// moves all live states to new storage and poisons the old copies, so a root that read a state
// through an outdated reference would see NaN colours.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "root/SubAtmos.h"

// The defaults make {40} a plain event without a surface, and {3, true} a white surface without an
// ambient response.
struct ScriptedEvent {
    double distance;
    bool surface = false;
    double lightRayDistance = 0;
    Color ambientResponse = Color(0, 0, 0);
    Color reflectance = Color(1, 1, 1);  // AddLight adds lightColour * reflectance
};
using Script = std::vector<ScriptedEvent>;

struct ReceivedLight {
    Vec3d direction;
    Color colour;
    bool stateWasNull;
    Vec3d contextPoint;
};

class ScriptedSubAtmos : public SubAtmos {
public:
    struct State : SubAtmosRayState {
        const Script* script = nullptr;
        std::size_t index = 0;
    };

    ScriptedSubAtmos(std::string label, std::vector<std::string>* journal)
        : label(std::move(label)), journal(journal) {}

    unsigned int UniqueID() override { return 0x7ffffff0u; }
    const char* TypeName() override { return "Scripted"; }

    bool IsRayTraced() override { return rayTraced; }
    void FrameBegin(FunContext*, double* value) override {
        note("FrameBegin");
        frameBeginValues.push_back(*value);
    }
    void FrameEnd() override { note("FrameEnd"); }
    void PreviewBegin(FunContext*) override { note("PreviewBegin"); }
    void PreviewEnd() override { note("PreviewEnd"); }

    void RayBegin(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) override {
        note(query->isLightRay ? "LightRayBegin" : "RayBegin");
        queries.push_back(*query);
        contexts.push_back(ctx);
        *state = nullptr;
        // A null state is how a refusal is reported. Nothing is pushed, so such a ray must not be
        // ended.
        if (query->isLightRay ? refuseLight : refusePrimary) {
            ++refusals;
            return;
        }
        State s;
        s.origin = query->origin;
        s.direction = query->direction;
        s.script = query->isLightRay ? &lightScript : &primaryScript;
        setEvent(s, 0);
        // Must come before the push: it also reserves room for one more state, so push_back does
        // not move the others again.
        relocate();
        stack.push_back(s);
        *state = &stack.back();
    }
    void RayEnd(SubAtmosRayState** state) override {
        note("RayEnd");
        *state = nullptr;
        if (stack.empty()) {
            // Counted instead of popped, since pop_back on an empty vector is undefined.
            ++endsOnEmptyStack;
            return;
        }
        stack.pop_back();
    }
    void PrimaryStep(FunContext*, SubAtmosRayState** state) override {
        note("Step");
        State& s = stack.back();
        setEvent(s, s.index + 1);
        *state = &s;
    }
    void AddLight(FunContext* ctx, SubAtmosRayState** state, Vec3d lightDirection, Color lightColour) override {
        note("AddLight");
        // The null check has to be recorded before the state is overwritten below.
        lights.push_back({lightDirection, lightColour, *state == nullptr, ctx->point});
        State& s = stack.back();
        s.surfaceColour += lightColour * currentEvent(s).reflectance;
        *state = &s;
    }

    int LiveRays() const { return static_cast<int>(stack.size()); }

    std::string label;
    std::vector<std::string>* journal;
    bool rayTraced = true;
    bool refusePrimary = false;
    bool refuseLight = false;
    Script primaryScript;
    Script lightScript;
    std::vector<RayQuery> queries;
    std::vector<FunContext*> contexts;
    std::vector<double> frameBeginValues;
    std::vector<ReceivedLight> lights;
    int endsOnEmptyStack = 0;
    int refusals = 0;

private:
    // Lies beyond the root's 5e49 for infinity, so an exhausted script causes no further step.
    static constexpr double kNoEvent = 1e50;

    void note(const char* what) { journal->push_back(label + ":" + what); }

    static ScriptedEvent currentEvent(const State& s) {
        // Covers an empty script and steps past its end.
        if (s.index < s.script->size()) return (*s.script)[s.index];
        return ScriptedEvent{kNoEvent};
    }
    static void setEvent(State& s, std::size_t index) {
        s.index = index;
        const ScriptedEvent e = currentEvent(s);
        s.nextDistance = e.distance;
        s.hitSurface = e.surface;
        s.lightRayDistance = e.lightRayDistance;
        s.ambientResponse = e.ambientResponse;
    }
    void relocate() {
        // The good states are copied before the old ones are poisoned.
        std::vector<State> moved(stack);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (State& old : stack) {
            old.ambientResponse = Color(nan, nan, nan);
            old.surfaceColour = Color(nan, nan, nan);
            old.nextDistance = nan;
        }
        // Keeping the old storage lets an outdated pointer read NaN rather than freed memory.
        // Moving a vector leaves its elements at their addresses.
        graveyard.push_back(std::move(stack));
        stack = std::move(moved);
        stack.reserve(stack.size() + 1);
    }

    std::vector<State> stack;
    std::vector<std::vector<State>> graveyard;
};
