/*
 * Binds each track to a parameter index once, checking its keys, and then writes the tracks'
 * values for any frame asked for. Bindings point into the vector of tracks given to the
 * constructor, so it must outlive them unmoved. Objects are looked up by slot at each frame, which
 * lets the bindings serve a clone.
 */
#include "refhost/scene/ParameterTracks.h"

#include <cmath>
#include <string>

#include "refhost/scene/ParameterAssignment.h"
#include "refhost/scene/ParameterEdit.h"

using nlohmann::json;

namespace {

ParamObj& objectFor(ParamObj& atmosphere, const ParameterTrack& track) {
    return ObjectInSlot(atmosphere, track.slot, track.where);
}

json keyJson(const KeyValue& value, int width, bool whole) {
    if (width == 3) return json::array({value[0], value[1], value[2]});
    if (whole) return static_cast<long>(std::lround(value[0]));
    return value[0];
}

}  // namespace

ParameterTracks::ParameterTracks(const std::vector<ParameterTrack>& tracks, ParamObj& atmosphere, double planetRadius)
    : planetRadius(planetRadius) {
    for (const ParameterTrack& track : tracks) {
        ParamObj& object = objectFor(atmosphere, track);
        const int index = ResolveParameter(object, track.name, track.where);
        const bool whole = std::string(object.params[index]->KindName()) == "int";
        const SceneLocation keys = track.where;
        // Keys are checked unrounded, so a key of 2.5 on an int parameter fails here. SetFrame
        // does round: a track value of 2.6 is assigned as 3.
        for (const Key& key : track.track.Keys())
            CheckParameterValue(object, index, keyJson(key.value, track.track.Width(), false), keys);
        bindings.push_back({&track, index, whole});
    }
}

void ParameterTracks::SetFrame(ParamObj& atmosphere, int frame) const {
    for (const Binding& b : bindings) {
        const Track& track = b.track->track;
        AssignParameter(objectFor(atmosphere, *b.track), b.index, keyJson(track.At(frame), track.Width(), b.whole),
                        b.track->where, planetRadius);
    }
}
