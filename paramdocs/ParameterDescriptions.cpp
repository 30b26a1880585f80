/*
 * Keeps two constant tables of user-facing text, one with a summary for each plug-in type and one
 * with an entry for each parameter, curve or group of slots, and answers questions about them by
 * plain scans. The type name a caller passes is the key to both tables, and nothing else links
 * them. Two of the lookups hand out pointers into this static data, so callers own and free
 * nothing; the third copies keys out, so that a caller can walk the table from the other side and
 * find entries that no longer match a module. Nothing changes after start-up, so calls may come in
 * any order.
 */
#include "paramdocs/ParameterDescriptions.h"

#include <cstring>

namespace vqdocs {
namespace {

// These strings are keys as well as labels: each lookup compares them whole and case-sensitively
// with the caller's type name. Asking for "VQ Volumetric Fog" without the " (4e)" gives null or an
// empty list, so when a type reports a new name the constant has to follow. Both tables refer to
// the constants, which keeps the spelling the same in each.
constexpr const char* kFog = "VQ Volumetric Fog (4e)";
constexpr const char* kRoot = "Volumetrics";
constexpr const char* kSurface = "Surface";
// Marks a slot entry that answers for all slots of its type. Being negative, it cannot meet a
// position counted from 0, and FindDescription gives it this meaning only together with
// Item::Slot. EntriesOf passes it on unchanged.
constexpr int kEverySlot = -1;

// One row of the description table: type, item, index and name form the key, and the description
// is the answer. The rows are filled in by position, so adding or reordering a field here means
// changing every row. With only pointers, numbers and an enum inside, the table is
// constant-initialised and ready before other static objects run their constructors.
struct Entry {
    // Compared as text, not by address, because the other side of the comparison is a std::string.
    const char* type;
    // Separates lists that are numbered independently: in the fog, index 0 is "Lower altitude" as
    // a parameter but "Absorbance" as a curve.
    Item item;
    // Position from 0 within the list of its own kind, or kEverySlot. It must agree with the index
    // a caller passes, so a parameter inserted in the middle of a module's list means renumbering
    // the rows after it; until then those rows are no longer found, because their names stop
    // matching too.
    int index;
    // The bare name without its group: fog parameter 6 is "Density", and only its text mentions
    // the Shadows group, so looking up "Shadows/Density" finds nothing. The name has to be given
    // in full, as in "Step size function(important for speed)", although the texts shorten that
    // one.
    const char* name;
    // Held in the row by value, so its address can be handed out and stays valid as long as the
    // table does.
    Description description;
};

// A row of its own kind because this text belongs to a type as a whole and has no item, index or
// name to be found by. A type could have entries without a summary, or the reverse, since neither
// table is checked against the other.
struct Summary {
    const char* type;
    // One string without line breaks; wrapping is left to whoever shows it.
    const char* text;
};

// Neighbouring string pieces are joined with nothing between them, so a piece that continues on
// the next line has to carry its own trailing space, or two words run together. The order of the
// rows does not matter, as no type appears twice.
const Summary kSummaries[] = {
    {kFog,
     "A shell of fog between two altitudes. Its medium (density, colours, two altitude curves) may vary from "
     "point to point; sunlight reaches it in one of three shading modes; it can hold an opaque surface of its "
     "own and ends with glare and a film stage."},
    {kRoot,
     "A root atmosphere without a medium of its own: it merges the layers plugged into its eight slots along "
     "each ray and lights the first surface they report with every light, traced shadows and an ambient "
     "colour."},
    {kSurface,
     "An opaque layer for the Volumetrics root: between two altitudes, every point where \"Shape\" is negative "
     "is solid. Its surface is found by stepping and refinement and lit by the root."},
};

// Units: lengths in metres; "fog altitude" is the fraction of the fog's shell (0 at its bottom,
// 1 at its top), which is what `altitude` means in the fog's expressions.
const Entry kEntries[] = {
    // The fog.
    {kFog,
     Item::Parameter,
     0,
     "Lower altitude",
     {"m above the planet radius",
      "Bottom of the fog's shell. Raising it lifts the fog off the ground; above \"Higher altitude\" the fog "
      "vanishes."}},
    {kFog,
     Item::Parameter,
     1,
     "Higher altitude",
     {"m above the planet radius",
      "Top of the fog's shell. Expressions of the fog see `altitude` as the fraction of this shell, so "
      "changing either altitude also stretches every altitude-dependent expression and curve."}},
    {kFog,
     Item::Parameter,
     2,
     "Density",
     {"per Scale(m) metres",
      "How thick the fog is. Density times \"Absorbance\" is the extinction per \"Scale(m)\" metres: with "
      "Density 1, Absorbance 1 and Scale 1000 m, light crossing 1 km keeps e^-1 = 37 %. The default (1 per km "
      "over a 6 km shell) is nearly opaque; thin haze wants 0.01 to 0.1. Usually an expression of the point."}},
    {kFog,
     Item::Parameter,
     3,
     "Absorbance",
     {"per Density",
      "Per colour channel, how strongly the fog takes light out of the ray, as a factor on \"Density\". Larger "
      "in blue than red makes the fog redden what lies behind it (as a real atmosphere does); all three equal "
      "keep it grey. This is the fog seen by the eye; the shading of sunlight inside it is \"Shadows/Absorbance\"."}},
    {kFog,
     Item::Parameter,
     4,
     "Reemission",
     {"",
      "Colour the fog gives back for the light it absorbs: a thick, fully lit fog shows exactly this colour. "
      "The shading mode decides how much sunlight there is to give back (in modes 1 and 3 white light of "
      "strength 1 times the sun's transmittance: the lights' colour does not count; in mode 2 the sum of every "
      "light's colour). To tint the fog's sunlit side, tint this colour."}},
    {kFog,
     Item::Parameter,
     5,
     "Emission",
     {"per Scale(m) metres",
      "Light the fog gives of its own, unlit and unshadowed, per \"Scale(m)\" metres of path: a glow seen also "
      "on the night side. A thick fog converges to Emission divided by its extinction."}},
    {kFog,
     Item::Parameter,
     6,
     "Density",
     {"see text",
      "Shadows group: the density of the medium that shades sunlight inside the fog, which may differ from the "
      "fog's own. Mode 3: extinction per \"Scale(m)\" metres along the path towards the sun, times "
      "\"Shadows/Absorbance\". Mode 1: the product with \"Shadows/Absorbance\", read one \"Shading step\" "
      "towards the sun, is the fraction of light taken away (no unit, 1 or more is full shadow). Modes 0 and 2 "
      "ignore it."}},
    {kFog,
     Item::Parameter,
     7,
     "Absorbance",
     {"per Shadows/Density",
      "Shadows group: per colour channel, how strongly the shading medium takes sunlight away, as a factor on "
      "\"Shadows/Density\". The default black casts no shadows at all: set it (to the fog's \"Absorbance\", "
      "say) to see the fog shade itself."}},
    {kFog,
     Item::Parameter,
     8,
     "Scale(m)",
     {"m",
      "The length to which \"Density\", \"Emission\" and the shadows' density refer: doubling it halves the "
      "fog's thickness and glow, and its shadows in mode 3."}},
    {kFog,
     Item::Parameter,
     9,
     "Shading mode",
     {"",
      "How sunlight reaches the fog. 0: not at all (Reemission as under white light of strength 1, no "
      "shadows). 1: one step of \"Shading step\" towards the sun reads the shadows' density there. 2: every "
      "light's colour, summed, without shadows. 3: the sun's transmittance through the shadows' medium from a "
      "shadow map (16 km about the eye; farther away only the planet's own shadow counts). Modes 1 and 3 use "
      "the first sun's direction only, never its colour or strength."}},
    {kFog,
     Item::Parameter,
     10,
     "Shading step",
     {"m",
      "Mode 1: how far towards the sun the shadows' density is read. Mode 3: the least step along the paths "
      "towards the sun that fill the shadow map (\"Step size function\" adds to it); smaller steps give finer "
      "shadows and cost reads per map node."}},
    {kFog,
     Item::Parameter,
     11,
     "Minimal step size",
     {"m",
      "Added to every step of the march along a ray. Larger steps are cheaper but blur and band the fog; it is "
      "also the distance within which a ray counts as starting at the eye."}},
    {kFog,
     Item::Parameter,
     12,
     "Step scale",
     {"m per m of distance",
      "Steps grow by this fraction of the distance from the ray's start (up to \"Maximal step size\"), so far "
      "fog is sampled coarsely. 0.00025 adds 25 m per 100 km."}},
    {kFog,
     Item::Parameter,
     13,
     "Maximal step size",
     {"m",
      "Cap on the part of a step that grows with distance. Seen from afar (a planet from orbit) the steps "
      "reach this cap; sharp changes along the ray, such as the edge of the planet's shadow at the terminator, "
      "then show as stair-step bands. Smaller values remove them at a cost in reads roughly proportional to "
      "1 / step."}},
    {kFog,
     Item::Parameter,
     14,
     "Minimal sample size",
     {"m",
      "The smallest width of the region a sample stands for, handed to expressions as `sampleSize` (for "
      "filtering noise). Changes the picture only through expressions that read `sampleSize`."}},
    {kFog,
     Item::Parameter,
     15,
     "Sample size scale",
     {"m per m of distance", "Growth of `sampleSize` with the distance along the ray, above \"Minimal sample size\"."}},
    {kFog,
     Item::Parameter,
     16,
     "Stop when transparency is below",
     {"fraction",
      "A ray stops marching once less than this fraction of the light behind it gets through in every "
      "channel, and so do the paths that fill the shadow map. Larger values are faster and clip the far side "
      "of thick fog."}},
    {kFog,
     Item::Parameter,
     17,
     "Step size function(important for speed)",
     {"m",
      "A distance field: where it is far from zero the march takes longer steps (its absolute value, up to "
      "\"Maximal cacher sample size\", is added to the step and to the cache sphere), so empty air costs less. With "
      "\"Surface/Active?\" on it is also "
      "the terrain: where it turns negative lies the fog's opaque surface (e.g. altitude in metres minus the "
      "terrain height). Also lengthens the shadow map's steps."}},
    {kFog,
     Item::Parameter,
     18,
     "Caching",
     {"",
      "On: a ray from the eye reuses the samples of the previous eye ray within their spheres instead of "
      "reading the medium again; much faster for smooth fog, slightly blurrier. Off: every sample is read."}},
    {kFog,
     Item::Parameter,
     19,
     "Cacher sample scale",
     {"m per m of distance",
      "Growth of a cached sample's sphere with distance; the sphere also lengthens the step, with \"Caching\" "
      "off too. Larger is faster and blurrier."}},
    {kFog,
     Item::Parameter,
     20,
     "Maximal cacher sample size",
     {"m", "Cap on a cached sample's sphere, and so on what a sample adds to the step."}},
    {kFog,
     Item::Parameter,
     21,
     "Preview quality(%)",
     {"%",
      "Previews: sample and cache sizes are multiplied by 100 / this value. Below 0.5 the fog declines sky "
      "previews; a final render ignores it."}},
    {kFog,
     Item::Parameter,
     22,
     "Scale of radial atmos",
     {"m",
      "The length to which the \"Absorbance\" curve refers: the curve's value is its extinction per this many "
      "metres."}},
    {kFog,
     Item::Parameter,
     23,
     "Glare",
     {"",
      "Colour of the glow around each light, an expression of `u` and `v` (the angle from the light's "
      "direction, in radians, times the sine and cosine of the angle about it), times the light's colour. It "
      "brightens the light the fog scatters towards the eye, so it shows only where there is lit fog."}},
    {kFog, Item::Parameter, 24, "Flare", {"", "Kept and saved, but nothing reads it: it changes nothing."}},
    {kFog,
     Item::Parameter,
     25,
     "Active?",
     {"",
      "Surface group: on, the march stops where \"Step size function\" turns negative and shows "
      "\"MaterialGraph\" there, seen through the fog in front."}},
    {kFog,
     Item::Parameter,
     26,
     "Refinement",
     {"units of Step size function",
      "Surface group: the surface search stops once the field differs by less than this across its bracket. "
      "Smaller gives a crisper surface at a few more reads."}},
    {kFog,
     Item::Parameter,
     27,
     "Max. refinement steps",
     {"", "Surface group: the most narrowing steps of the surface search."}},
    {kFog,
     Item::Parameter,
     28,
     "MaterialGraph",
     {"",
      "Surface group: the colour of the fog's opaque surface, shown as it is: no light lights it, so shading "
      "belongs in the expression (`nx`, `ny`, `nz` hold the surface normal)."}},
    {kFog,
     Item::Parameter,
     29,
     "Film effects",
     {"", "Photofilm group: on, every eye ray's colour c becomes (1 - e^(-c Exposure))^(1 / Gamma)."}},
    {kFog,
     Item::Parameter,
     30,
     "Exposure",
     {"", "Photofilm group: brightness before the film's soft saturation; larger is brighter."}},
    {kFog,
     Item::Parameter,
     31,
     "Gamma",
     {"",
      "Photofilm group: the film's gamma; 2.2 gives an image ready for display (write it with `--transfer "
      "linear`)."}},
    {kFog,
     Item::Curve,
     0,
     "Absorbance",
     {"per Scale of radial atmos",
      "Per channel, extinction as a function of fog altitude (0 at the shell's bottom, 1 at its top), per "
      "\"Scale of radial atmos\" metres, added to the medium's. A curve without knots is 0: no radial "
      "atmosphere."}},
    {kFog,
     Item::Curve,
     1,
     "Reemission",
     {"",
      "Per channel, the colour the curve's extinction gives back, as a function of fog altitude: the colour "
      "of the radial atmosphere under full light."}},

    // The root.
    {kRoot,
     Item::Parameter,
     0,
     "Preview quality(%)",
     {"%", "Below 0.5 the root declines sky previews (they stay black); above, it does not matter."}},
    {kRoot, Item::Parameter, 1, "Shadows", {"", "Kept and saved, but it changes nothing; see \"Traced shadows\"."}},
    {kRoot,
     Item::Parameter,
     2,
     "Traced shadows",
     {"",
      "On: each light is tested for every surface point by a ray towards it through the same layers, and "
      "blocked lights add nothing (hard shadows). Off: every light lights every surface facing it."}},
    {kRoot,
     Item::Parameter,
     3,
     "Ambient",
     {"",
      "Light that reaches every surface from everywhere, times the surface's \"Diffuse\": how bright shadows "
      "are."}},
    {kRoot,
     Item::Parameter,
     4,
     "Detail",
     {"",
      "How finely the layers work: the width of the region a ray stands for is the pixel's width divided by "
      "this. Larger is finer and slower."}},
    {kRoot,
     Item::Parameter,
     5,
     "Lowest detail distance",
     {"m", "Beyond this distance the region a ray stands for stops growing, so far layers keep their detail."}},
    {kRoot,
     Item::Parameter,
     6,
     "Max. steps",
     {"", "The most steps a shadow ray takes; one that runs out counts the light as visible."}},
    {kRoot,
     Item::Slot,
     kEverySlot,
     "",
     {"", "A layer (\"Surface\", or a sub-atmosphere of another module) that the root merges along each ray."}},

    // The surface.
    {kSurface,
     Item::Parameter,
     0,
     "Lower altitude",
     {"m above the planet radius", "Bottom of the layer; the solid ends here, showing a flat cut face."}},
    {kSurface,
     Item::Parameter,
     1,
     "Higher altitude",
     {"m above the planet radius",
      "Top of the layer; solid reaching it is cut flat. Keep it just above the highest terrain: every ray "
      "through the layer costs steps."}},
    {kSurface,
     Item::Parameter,
     2,
     "Shape",
     {"m (times Step scale)",
      "The layer's field: negative is solid, positive is free, zero is the surface (altitude in metres minus "
      "the terrain height gives terrain). Its value times \"Step scale\" is taken as a distance that can be "
      "stepped safely, so a field that changes faster than one unit per metre needs a smaller step scale. The "
      "default leaves the layer empty."}},
    {kSurface,
     Item::Parameter,
     3,
     "Diffuse",
     {"",
      "The surface's colour: each light adds this colour times the light times the cosine of its incidence, "
      "and the root's \"Ambient\" adds its colour times this one."}},
    {kSurface,
     Item::Parameter,
     4,
     "Min step size",
     {"m", "Added to every step (with half the ray's footprint), so rays never stall near the surface."}},
    {kSurface,
     Item::Parameter,
     5,
     "Refinement steps",
     {"", "The most narrowing steps when the surface is found between two samples; more is crisper."}},
    {kSurface,
     Item::Parameter,
     6,
     "Precision",
     {"m",
      "The surface search stops once its bracket is shorter than this; shadow rays start from the bracket's near "
      "side, in front of the surface."}},
    {kSurface,
     Item::Parameter,
     7,
     "Adaptive",
     {"", "On: sky previews learn how large \"Step scale\" may be for this \"Shape\" and write it back."}},
    {kSurface,
     Item::Parameter,
     8,
     "Reliability",
     {"",
      "While learning the step scale, a preview ray starts with the stored one times this and stores what it "
      "ends with divided by this: the safety margin the stored \"Step scale\" keeps."}},
    {kSurface,
     Item::Parameter,
     9,
     "Step scale",
     {"m per unit of Shape",
      "Turns a value of \"Shape\" into a step length. Too large steps through thin ridges (holes, speckles); "
      "too small is slow."}},
};

}  // namespace

// Scans the table for the row whose type and kind match, then accepts it either as the shared slot
// entry or by index and name together. Both are needed: the name alone is ambiguous, since fog
// parameters 2 and 6 are both "Density", and the index alone would attach an old text to a
// parameter that had taken over the position. So (2, "Density") gives the fog's own density, (6,
// "Density") the one of the shadows, and (6, "Absorbance") null. The result points into the table
// and must not be freed.
const Description* FindDescription(const std::string& typeName, Item item, int index, const std::string& name) {
    // The reference is essential: with a copy of the row, the address returned below would point
    // into a loop variable that is gone once the function returns.
    for (const Entry& e : kEntries) {
        // Checking the kind here keeps the fog's curve 0, "Absorbance", apart from its parameters
        // of the same name.
        if (typeName != e.type || e.item != item) continue;
        // Neither the caller's index nor its name is looked at for a shared slot entry: slot 0 and
        // slot 7 of the root get the same text, whatever the slots are called. The index is not
        // checked against the number of slots either.
        if (e.index == kEverySlot && item == Item::Slot) return &e.description;
        // A row that agrees in only one of the two is passed over and the scan goes on. No two
        // rows share type, kind and index, so at most one can match and the table's order has no
        // effect on the result.
        if (e.index == index && name == e.name) return &e.description;
    }
    // Null is an ordinary answer, meaning that there is no text for this item, so callers have to
    // test for it before reading unit or text.
    return nullptr;
}

// Needs only the type name and returns the literal itself, which lives as long as the program's
// static data. The name is matched exactly, as in FindDescription.
const char* TypeSummary(const std::string& typeName) {
    for (const Summary& s : kSummaries)
        if (typeName == s.type) return s.text;
    // Null rather than an empty text, so it must not be turned into a std::string without a test.
    return nullptr;
}

// Lists the keys of a type's rows without their texts, in table order: 34 for the fog (parameters
// 0 to 31, then two curves), 8 for the root (seven parameters and the shared slot entry) and 10
// for the surface. Handing a returned item, index and name back to FindDescription leads to the
// same row, also for the slot entry with its -1 and empty name.
std::vector<EntryPlace> EntriesOf(const std::string& typeName) {
    std::vector<EntryPlace> places;
    // The name is copied into a std::string, so the returned places do not depend on the table,
    // unlike the pointers from the other two lookups.
    for (const Entry& e : kEntries)
        if (typeName == e.type) places.push_back({e.item, e.index, e.name});
    // Empty for an unknown type, which is not reported as an error.
    return places;
}

}  // namespace vqdocs
