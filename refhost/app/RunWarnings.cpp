/*
 * Finds settings that a run accepts although they will not have the effect asked for, and prints
 * warnings without changing anything or stopping the run. One path walks the scene's plug setup
 * and the live atmosphere side by side and judges the values the objects hold. The other compares
 * the recorded --set edits with the animation's tracks: scene fields by the text of their paths,
 * plug-in parameters by the index their names resolve to.
 */
#include "refhost/app/RunWarnings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/Param.h"
#include "refhost/scene/ParameterAssignment.h"
#include "refhost/scene/SceneValues.h"

namespace {

constexpr int kLastShadingMode = 3;  // 1 one step towards the sun, 2 all lights, 3 the shadow map

void warn(std::ostream& err, const std::string& text) { err << "vq_render: warning: " << text << "\n"; }

// The constant value of the parameter of that name outside every group; none for a function.
template <class T>
const SParam<T>* constantNamed(const ParamObj& object, const std::string& name) {
    for (const Param* p : object.params)
        if (p && p->name == name && p->groupIndex < 0 && !p->IsFunction())
            if (const auto* typed = dynamic_cast<const SParam<T>*>(p)) return typed;
    // The first pass prefers a parameter outside the groups; this one accepts a grouped one when
    // the first found nothing. In both, a parameter of another type than T is passed over by the
    // dynamic_cast.
    for (const Param* p : object.params)
        if (p && p->name == name && !p->IsFunction())
            if (const auto* typed = dynamic_cast<const SParam<T>*>(p)) return typed;
    return nullptr;
}

// A plug-in lacking a parameter, or having it as a function, is not judged on it. Modes -1 and 4
// warn while 0 and 3 do not; equal altitudes, such as 5 and 5, do warn.
void judgeObject(std::ostream& err, const std::string& who, const ParamObj& object) {
    if (const SParam<int>* mode = constantNamed<int>(object, "Shading mode"))
        if (mode->value < 0 || mode->value > kLastShadingMode)
            warn(err, who + ": \"Shading mode\" is " + std::to_string(mode->value) +
                          ", none of 0 to 3; it shades as 0 does, without shadows");
    const SParam<double>* lower = constantNamed<double>(object, "Lower altitude");
    const SParam<double>* higher = constantNamed<double>(object, "Higher altitude");
    if (lower && higher && lower->value >= higher->value)
        warn(err, who + ": \"Lower altitude\" " + FormatMessageNumber(lower->value) + " is at or above \"Higher " +
                      "altitude\" " + FormatMessageNumber(higher->value) + "; the layer between them is empty");
}

// The setup supplies the types and slots for the messages, the object supplies the values. A slot
// without an object is skipped with everything below it, and a nested plug-in is named by its own
// type and slot, not by its whole path.
void judgeTree(std::ostream& err, const PlugSetup& setup, const std::string& who, ParamObj& object) {
    judgeObject(err, who, object);
    for (const PlugSetup& sub : setup.subAtmospheres)
        if (ParamObj* child = ObjectInSlot(object, sub.slot))
            judgeTree(err, sub, "sub-atmosphere \"" + sub.type + "\" in slot " + std::to_string(sub.slot), *child);
}

// The scene paths each track of the animation sets, as a --set names them.
struct TrackedField {
    std::string path;   // camera.fieldOfView, lights[0].direction
    std::string track;  // the track, as a message names it
};

std::vector<TrackedField> trackedFields(const Animation& animation) {
    std::vector<TrackedField> fields;
    const CameraTracks& c = animation.camera;
    const std::pair<const std::optional<Track>*, const char*> camera[] = {
        {&c.eye, "eye"}, {&c.lookAt, "lookAt"}, {&c.up, "up"}, {&c.fieldOfView, "fieldOfView"}};
    // track points to the optional, so *track asks whether that track is set.
    for (const auto& [track, name] : camera)
        if (*track) fields.push_back({std::string("camera.") + name, std::string("animation.camera.") + name});
    for (std::size_t i = 0; i < animation.lights.size(); ++i) {
        const LightTracks& l = animation.lights[i];
        // Two different indices: l.light is the light's place in the scene, i the entry's place in
        // the animation. A first entry for light 2 pairs lights[2].direction with
        // animation.lights[0].direction.
        const std::string light = "lights[" + std::to_string(l.light) + "].";
        const std::string track = "animation.lights[" + std::to_string(i) + "].";
        if (l.direction) fields.push_back({light + "direction", track + "direction"});
        if (l.position) fields.push_back({light + "position", track + "position"});
        if (l.colour) {
            fields.push_back({light + "colour", track + "colour"});
            // An edit may use either spelling, while the track is named "colour" for both.
            fields.push_back({light + "color", track + "colour"});
        }
    }
    return fields;
}

// An edit of the field itself or of a part of the scene holding it (camera, lights[0]).
bool covers(const std::string& edited, const std::string& field) {
    if (field.compare(0, edited.size(), edited) != 0) return false;
    // The prefix must end where a path part ends: "camera" covers "camera.eye", but "camera.look"
    // does not cover "camera.lookAt". An edited path longer than the field has already failed the
    // comparison, so the index stays in range.
    return field.size() == edited.size() || field[edited.size()] == '.' || field[edited.size()] == '[';
}

// Gives -1 for an empty slot or a name that does not resolve. The error's message is dropped, so
// the location needs no content.
int parameterIndex(ParamObj* object, const std::string& name) {
    if (!object) return -1;
    try {
        return ResolveParameter(*object, name, SceneLocation(nullptr, nullptr));
    } catch (const SceneError&) {
        return -1;
    }
}

}  // namespace

void WarnOfUnmeantValues(std::ostream& err, const Scene& scene, Atmosphere* atmosphere) {
    if (atmosphere && scene.atmosphere)
        judgeTree(err, *scene.atmosphere, "atmosphere \"" + scene.atmosphere->type + "\"", *atmosphere);
}

void WarnOfEditsTheAnimationOverrides(std::ostream& err, const PreparedScene& prepared) {
    if (!prepared.scene.animation) return;
    const Animation& animation = *prepared.scene.animation;
    for (const SceneEdit& edit : prepared.sceneEdits)
        for (const TrackedField& field : trackedFields(animation))
            if (covers(edit.path, field.path)) {
                warn(err, "--set " + edit.path + ": the animation's track " + field.track +
                              " sets it at every frame; the value given is not used");
                // One warning per edit is enough: "camera" may cover several tracks, and only the
                // first is named.
                break;
            }
    if (!prepared.atmosphere) return;
    for (const ParameterEdit& edit : prepared.parameterEdits) {
        // Comparing indices instead of names lets two spellings of one parameter match. The index
        // >= 0 test below keeps two unresolved names, both -1, from counting as equal.
        const int index = parameterIndex(ObjectInSlot(*prepared.atmosphere, edit.slot), edit.name);
        for (const ParameterTrack& track : animation.parameters)
            if (track.slot == edit.slot && index >= 0 &&
                parameterIndex(ObjectInSlot(*prepared.atmosphere, track.slot), track.name) == index) {
                warn(err, "--set " + edit.assignment + ": the animation's track " + track.where.Path() +
                              " sets it at every frame; the value given is not used");
                break;
            }
    }
}
