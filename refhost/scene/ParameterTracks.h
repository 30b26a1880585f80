#pragma once
// A scene's keyframed plug-in parameters, bound to the parameters of an atmosphere's objects and
// set frame by frame as a user's edits are (the value written, then the object's Update).
#include <vector>

#include "host/ParamObj.h"
#include "refhost/scene/Animation.h"

class ParameterTracks {
public:
    ParameterTracks() = default;
    // Resolves each track's parameter on atmosphere (or on its sub-atmosphere in the track's slot)
    // and checks every key against the parameter's kind and range; throws SceneError.
    ParameterTracks(const std::vector<ParameterTrack>& tracks, ParamObj& atmosphere, double planetRadius);

    // Sets every parameter to its track's value at the frame on atmosphere: the object the tracks
    // were bound to, or a clone of it (the same parameters in the same slots).
    void SetFrame(ParamObj& atmosphere, int frame) const;

private:
    struct Binding {
        const ParameterTrack* track;
        int index;   // in the object's parameter list
        bool whole;  // an int parameter: values are rounded to the nearest whole number
    };
    std::vector<Binding> bindings;
    double planetRadius = 0;
};
