#pragma once
// The contract between the volumetrics root and the sub-atmospheres plugged into its slots. What
// the root does and what it expects is written here call by call; docs/sdk.md tells the same story
// at length, and vq_validate checks a module against it.
//
// Threads: the root creates none. One object serves one thread at a time: the host never calls one
// object from two threads at once, nor updates or prepares it while one of its rays is in progress.
// Different objects, clones of one object included, run on different threads at once, so anything
// a module shares between its objects (a table filled once, a cache) must be complete before any
// thread can see it and safe to read from several at once.
//
// Ownership: the host owns the objects (it destroys them through the virtual destructor) and the
// lights; the root owns the RayQuery and the context copies it hands over; the layer owns its ray
// states. No call may keep a pointer to what it is handed beyond its return.
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/ParamObj.h"
#include "host/Vec.h"

// One ray segment as the root hands it to RayBegin. The root owns a single query and rewrites it
// for every ray, nested light-visibility rays included: it is valid during RayBegin only, so a
// sub-atmosphere copies into the ray's state what later calls need.
struct RayQuery {
    Vec3d origin;
    Vec3d direction;   // unit length
    double start = 0;  // always 0
    double end = 0;    // the segment's length; 5e49 for a ray to infinity or towards a directional light
    // The width of the region the ray stands for at distance d from its origin:
    // footprintBase + footprintSlope * min(d, footprintMaxDistance). Use it to choose how finely to work.
    double footprintBase = 0;
    double footprintSlope = 0;
    double footprintMaxDistance = 0;
    bool isLightRay = false;  // a light-visibility ray: any surface before end blocks the light
};

// What a sub-atmosphere keeps for one live ray; the root reads these fields, implementations
// extend the record. The root reads a state only through the reference last stored into *state.
struct SubAtmosRayState {
    Vec3d origin;  // the query's line; the root computes event points from these two
    Vec3d direction;
    // The next event. The root's tests are strict: an event counts when nextDistance < end, so one
    // exactly at end lies outside; with no further event, a value not below any end (1e50). Finite,
    // and never behind the last step.
    double nextDistance = 0;
    double lightRayDistance = 0;  // at a surface: where its light-visibility rays start (just before it)
    Color ambientResponse;        // at a surface: the factor of the root's "Ambient"
    Color surfaceColour;          // at a surface: the light reflected so far; AddLight adds to it
    bool hitSurface = false;      // the event at nextDistance is an opaque surface; all fields finite
};

class SubAtmos : public ParamObj {
public:
    static constexpr int kObjectType = 9999999;
    static constexpr unsigned int kObjectTypeFamily = 0x10000000u;

    // The identity the root's slots accept. The object's UniqueID and TypeName are its factory's:
    // scenes name a layer by type name.
    int ObjectType() override { return kObjectType; }
    unsigned int ObjectTypeFamily() override { return kObjectTypeFamily; }
    unsigned int UniqueID() override = 0;
    const char* TypeName() override = 0;

    // Asked whenever the root rebuilds its lists (its Update and each preparation): only objects
    // answering true get ray calls; every object in a slot gets the frame and preview calls.
    virtual bool IsRayTraced() = 0;

    // A render: FrameBegin at each preparation of the root (so it may come more than once before
    // FrameEnd: make it harmless to repeat), then rays, then FrameEnd. *value is a double the root
    // set to 0 and never reads again.
    virtual void FrameBegin(FunContext* ctx, double* value) = 0;
    virtual void FrameEnd() = 0;

    // A sky preview, outside or inside a render, without FrameBegin: Update must leave the object
    // ready to trace.
    virtual void PreviewBegin(FunContext* ctx) = 0;
    virtual void PreviewEnd() = 0;

    // Begins a ray on query and stores its state's reference in *state (null refuses the ray: a
    // primary segment turns black, a light counts as blocked; keep nothing of a refused ray). Any
    // segment may come: of zero length, to infinity, grazing a surface, starting inside the layer.
    // The query is valid during this call only. Report where something of yours begins; the root
    // then calls PrimaryStep once right away when nextDistance < end, whatever hitSurface says.
    virtual void RayBegin(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) = 0;

    // Ends the most recently begun live ray and stores null in *state. Every ray the root begins is
    // ended before its Fog returns, in list order, light-visibility rays before the primary ray.
    virtual void RayEnd(SubAtmosRayState** state) = 0;

    // Advances the most recently begun live ray to its next event, with bounded work whatever the
    // segment's length, and stores that ray's reference in *state. The root steps whichever object
    // has the nearest event, with no step limit on a primary ray: every step must move on.
    virtual void PrimaryStep(FunContext* ctx, SubAtmosRayState** state) = 0;

    // Called once per host light of kind 1, 2 or 4 at your surface event (nextDistance < end), in
    // the host's light order, after that light's light-visibility ray has ended. lightDirection is
    // the way the light travels; lightColour what arrives (zero when blocked). Adds to the current
    // ray's surfaceColour and stores its reference: *state is null or stale on entry, never read
    // through it. ctx's point is the event point; the root walks ctx->lights with its cursor around
    // this call and evaluates "Ambient" with ctx afterwards, so leave the context and its light
    // list as they are (read parameters through a copy of the context of your own), and let nothing
    // that another ray did since (the query, members it overwrote) change what this call gives.
    virtual void AddLight(FunContext* ctx, SubAtmosRayState** state, Vec3d lightDirection, Color lightColour) = 0;
};
