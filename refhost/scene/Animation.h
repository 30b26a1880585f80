#pragma once
// A scene's animation: its frames, their rate, and keyframed tracks for the camera, the lights and
// the plug-ins' parameters. Whatever has no track keeps the value the scene gives it.
#include <optional>
#include <string>
#include <vector>

#include "refhost/animation/Keyframes.h"
#include "refhost/scene/SceneError.h"

struct CameraTracks {
    std::optional<Track> eye, lookAt, up;
    std::optional<Track> fieldOfView;  // radians
};

struct LightTracks {
    int light = 0;  // index in the scene's lights
    std::optional<Track> direction, position, colour;
};

// A keyframed parameter of the atmosphere (slot -1) or of the sub-atmosphere in a slot. Its name
// is resolved against the plug-in once the objects exist (ParameterTracks).
struct ParameterTrack {
    int slot = -1;
    std::string name;
    Track track;
    SceneLocation where;
};

struct Animation {
    int firstFrame = 0;
    int lastFrame = 0;
    double framesPerSecond = 24;
    CameraTracks camera;
    std::vector<LightTracks> lights;
    std::vector<ParameterTrack> parameters;

    // `time` of a frame: seconds since the first frame.
    double TimeOf(int frame) const { return (frame - firstFrame) / framesPerSecond; }
};
