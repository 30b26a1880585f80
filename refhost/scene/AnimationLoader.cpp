// Reading a scene's "animation" section: frames, rate and keyframe tracks, checked field by field.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "refhost/scene/SceneAnimation.h"
#include "refhost/scene/SceneValues.h"

using nlohmann::json;

namespace {

// Highest frame number a range may name. With the lower limit of 0 in readFrameNumber it keeps the
// cast to int in range and bounds the loop in checkFrames to 1000000 passes.
constexpr int kMaxFrame = 999999;
// Upper limit for the keys of a fieldOfView track, the same 180 that readCamera allows for the
// still camera.
constexpr double kMaxFieldOfView = 180;

// Reads one key's value into three components; returns how many the value had (1 or 3).
using KeyReader = std::function<int(const json& value, const SceneLocation& where, KeyValue* out)>;

// The one angle fills all three components, and the returned 1 is what marks the key as a single
// value for readTrack.
int readAngleKey(const json& value, const SceneLocation& where, KeyValue* out) {
    const double a = ReadAngle(value, where, 0, kMaxFieldOfView);
    *out = {a, a, a};
    return 1;
}

// Reports 3 for each key, so eye, lookAt, up, direction and position tracks leave readTrack with
// width 3.
int readVectorKey(const json& value, const SceneLocation& where, KeyValue* out) {
    const Vec3d v = ReadVector(value, where);
    *out = {v.x, v.y, v.z};
    return 3;
}

// A number (grey) or [red, green, blue]: colours and plug-in parameters.
int readColourKey(const json& value, const SceneLocation& where, KeyValue* out) {
    const Color c = ReadColour(value, where);
    *out = {c.red, c.green, c.blue};
    // The width follows the JSON form and not the numbers: 0.5 counts as 1, [0.5, 0.5, 0.5] as 3.
    return value.is_number() ? 1 : 3;
}

Interpolation readInterpolation(const json& value, const SceneLocation& where) {
    // Comparing a json value with a string literal is false for a number, array or object, so a
    // wrong type ends at the same message as an unknown word. Fail must not return, as there is no
    // value to give after it.
    if (value == "linear") return Interpolation::Linear;
    if (value == "smooth") return Interpolation::Smooth;
    where.Fail("expected \"linear\" or \"smooth\"");
}

// [[frame, value], ...] (linear) or { "interpolation": "linear" | "smooth", "keys": [...] }.
Track readTrack(const json& track, const SceneLocation& where, const KeyReader& read, TrackKind kind) {
    Interpolation interpolation = Interpolation::Linear;
    // In the short form the track is itself the key array. The object form below moves both keys
    // and keysAt to its "keys" field; they must change together, or faults would name the wrong
    // place.
    const json* keys = &track;
    SceneLocation keysAt = where;
    if (track.is_object()) {
        ExpectFields(track, where, {"interpolation", "keys"});
        if (const json* i = OptionalField(track, "interpolation"))
            interpolation = readInterpolation(*i, where.Field("interpolation"));
        keys = &RequiredField(track, "keys", where, "the keys [[frame, value], ...]");
        keysAt = where.Field("keys");
    }
    // One check serves both forms. A track that is a plain number or string also lands here,
    // because it is no object and keys still points at it. Track therefore gets at least one key.
    if (!keys->is_array() || keys->empty())
        keysAt.Fail(
            "expected keys [[frame, value], ...] (at least one), or { \"interpolation\": ..., \"keys\": [...] }");
    std::vector<Key> keyList;
    // Frames seen so far, compared as exact doubles: 1 and 1.0 collide, 1 and 1.5 do not. The
    // order of the keys is not checked, and keyList hands them to Track as the file lists them.
    std::set<double> frames;
    int width = 1;
    for (std::size_t i = 0; i < keys->size(); ++i) {
        const json& key = (*keys)[i];
        const SceneLocation at = keysAt.Item(i);
        if (!key.is_array() || key.size() != 2) at.Fail("expected a key [frame, value]");
        // Key frames go through ReadNumber and not readFrameNumber, so a key may sit at a
        // fractional frame or outside the animation's range.
        Key k{ReadNumber(key[0], at.Item(0)), {}};
        if (!frames.insert(k.frame).second)
            at.Item(0).Fail("a second key at frame " + FormatMessageNumber(k.frame) + "; expected one key per frame");
        // The widest key decides for the whole track: a grey key [0, 0.5] followed by [10, [1, 0,
        // 0]] reports 1, then 3, so the track has width 3.
        width = std::max(width, read(key[1], at.Item(1), &k.value));
        keyList.push_back(k);
    }
    return Track(std::move(keyList), width, interpolation, kind);
}

std::optional<Track> optionalTrack(const json& object, const char* name, const SceneLocation& where,
                                   const KeyReader& read, TrackKind kind) {
    const json* track = OptionalField(object, name);
    // An absent field gives nullopt and not an empty track, so that users can test for it, as
    // checkFrames does with a light's direction.
    if (!track) return std::nullopt;
    return readTrack(*track, where.Field(name), read, kind);
}

int readFrameNumber(const json& value, const SceneLocation& where) {
    const double n = ReadNumber(value, where);
    // Checked on the double, before the cast: 2.5, -1 and 1e300 are refused here, and the cast
    // sees just values that fit an int.
    if (n != std::floor(n) || n < 0 || n > kMaxFrame)
        where.Fail("expected a whole frame number from 0 to " + std::to_string(kMaxFrame));
    return static_cast<int>(n);
}

void readFrames(const json& section, const SceneLocation& where, Animation& animation) {
    const json& frames = RequiredField(section, "frames", where, "the frame range [first, last]");
    const SceneLocation at = where.Field("frames");
    if (!frames.is_array() || frames.size() != 2) at.Fail("expected the frame range [first, last]");
    animation.firstFrame = readFrameNumber(frames[0], at.Item(0));
    animation.lastFrame = readFrameNumber(frames[1], at.Item(1));
    // Equal ends are allowed: [5, 5] is an animation of one frame.
    if (animation.lastFrame < animation.firstFrame)
        at.Fail("the last frame comes before the first; expected [first, last]");
    // Without "fps" the rate keeps the default of Animation.
    if (const json* fps = OptionalField(section, "fps")) {
        animation.framesPerSecond = ReadNumber(*fps, where.Field("fps"));
        if (!(animation.framesPerSecond > 0)) where.Field("fps").Fail("expected frames per second above 0");
    }
}

// Each track is optional. The image size and previewFieldOfView of the still camera are not in the
// list of names, so they have no tracks.
void readCameraTracks(const json& camera, const SceneLocation& where, CameraTracks& tracks) {
    ExpectFields(camera, where, {"eye", "lookAt", "up", "fieldOfView"});
    tracks.eye = optionalTrack(camera, "eye", where, readVectorKey, TrackKind::Path);
    tracks.lookAt = optionalTrack(camera, "lookAt", where, readVectorKey, TrackKind::Path);
    tracks.up = optionalTrack(camera, "up", where, readVectorKey, TrackKind::Path);
    tracks.fieldOfView = optionalTrack(camera, "fieldOfView", where, readAngleKey, TrackKind::Value);
}

LightTracks readLightTracks(const json& light, const SceneLocation& where, const Scene& scene) {
    ExpectFields(light, where, {"light", "direction", "position", "colour", "color"});
    LightTracks tracks;
    const double index =
        ReadNumber(RequiredField(light, "light", where, "the index of the scene's light"), where.Field("light"));
    // The index must be proven before it is cast and used as a subscript below. With two lights 0
    // and 1 pass, while 1.5, -1 and 2 fail; with no lights each index fails.
    if (index != std::floor(index) || index < 0 || index >= static_cast<double>(scene.lights.size()))
        where.Field("light").Fail("no such light; expected an index from 0 to " +
                                  std::to_string(static_cast<long>(scene.lights.size()) - 1) +
                                  " of the scene's lights");
    tracks.light = static_cast<int>(index);
    // The type comes from the scene, so its lights must have been read before its animation.
    const LightType type = scene.lights[static_cast<std::size_t>(tracks.light)].type;
    // A point light and a sun each lack one of the two tracks. A spot has both a position and a
    // direction, so it passes both checks.
    if (type == LightType::Point && OptionalField(light, "direction"))
        where.Field("direction").Fail("a point light has no direction; expected \"position\" or \"colour\"");
    if (type == LightType::Sun && OptionalField(light, "position"))
        where.Field("position").Fail("a sun has no position; expected \"direction\" or \"colour\"");
    tracks.direction = optionalTrack(light, "direction", where, readVectorKey, TrackKind::Path);
    tracks.position = optionalTrack(light, "position", where, readVectorKey, TrackKind::Path);
    if (OptionalField(light, "colour") && OptionalField(light, "color"))
        where.Fail("both \"colour\" and \"color\" are given; expected one");
    // Takes the spelling the file uses, so that faults name the right field. With neither present
    // the lookup of "colour" finds nothing and the track stays empty.
    tracks.colour = optionalTrack(light, OptionalField(light, "color") ? "color" : "colour", where, readColourKey,
                                  TrackKind::Value);
    return tracks;
}

void readParameterTracks(const json& parameters, const SceneLocation& where, int slot, Animation& animation) {
    if (!parameters.is_object()) where.Fail("expected an object of parameter names and tracks");
    // Names are not compared with the plug-in's parameters here, and whether one is a scalar or a
    // colour is not known either, so readColourKey takes both forms. The location is stored with
    // the track to keep its place in the file at hand after loading.
    for (const auto& item : parameters.items()) {
        const SceneLocation at = where.Field(item.key());
        animation.parameters.push_back(
            {slot, item.key(), readTrack(item.value(), at, readColourKey, TrackKind::Value), at});
    }
}

void readAtmosphereTracks(const json& atmosphere, const SceneLocation& where, Animation& animation) {
    ExpectFields(atmosphere, where, {"parameters", "subAtmospheres"});
    // Slot -1 marks the parameters of the root atmosphere itself; sub-atmospheres use 0 and up.
    if (const json* p = OptionalField(atmosphere, "parameters"))
        readParameterTracks(*p, where.Field("parameters"), -1, animation);
    const json* subs = OptionalField(atmosphere, "subAtmospheres");
    if (!subs) return;
    const SceneLocation at = where.Field("subAtmospheres");
    if (!subs->is_array()) at.Fail("expected an array [ { \"slot\": 0, \"parameters\": { ... } }, ... ]");
    for (std::size_t i = 0; i < subs->size(); ++i) {
        const json& sub = (*subs)[i];
        const SceneLocation item = at.Item(i);
        // "subAtmospheres" is not among these names: tracks reach the root and its direct
        // sub-atmospheres, no deeper.
        ExpectFields(sub, item, {"slot", "parameters"});
        const double slot =
            ReadNumber(RequiredField(sub, "slot", item, "the sub-atmosphere's slot"), item.Field("slot"));
        // The same range as for slots in readPlug, tested before the cast to int. Whether the
        // scene fills that slot is not looked up here.
        if (slot != std::floor(slot) || slot < 0 || slot > 1000)
            item.Field("slot").Fail("expected a slot number from 0");
        readParameterTracks(RequiredField(sub, "parameters", item, "an object of parameter names and tracks"),
                            item.Field("parameters"), static_cast<int>(slot), animation);
    }
}

// Every frame's camera must make an image, as the scene's own must.
void checkFrames(const Scene& scene, const SceneLocation& where) {
    // scene.animation must hold a value; ReadAnimation passes a copy of the scene in which it is
    // set.
    const Animation& animation = *scene.animation;
    // Whole frames from first to last, both included: [0, 2] tries 0, 1 and 2. Checking the keys
    // alone would not do, because the values between them can fail too.
    for (int frame = animation.firstFrame; frame <= animation.lastFrame; ++frame) {
        const CameraSetup c = CameraAt(scene, frame);
        const std::string atFrame = "at frame " + std::to_string(frame) + ", ";
        const Vec3d forward = c.lookAt - c.eye;
        // A straight path from [10, 0, 0] to [0, 10, 0] passes (5, 5, 0), about 7.07 from the
        // centre: inside a planet of radius 9, though both ends lie outside it.
        if (c.eye.Length() < scene.planetRadius)
            where.Fail(atFrame + "the eye is inside the planet; expected a path on or above the ground");
        // Must come before the test of the up vector, which a zero forward would also fail, with a
        // message that blames the wrong field.
        if (forward.Length() == 0)
            where.Fail(atFrame + "the point looked at is the eye itself; expected another point");
        // The cross product's length is |forward| * |up| * sin(angle), so this tests sin(angle) <=
        // 1e-9 whatever the lengths. With <= a zero up vector fails as well, as 0 <= 0.
        if (Cross(forward, c.up).Length() <= 1e-9 * forward.Length() * c.up.Length())
            where.Fail(atFrame + "the up vector is zero or along the view direction; expected a vector across it");
        // Needed between keys too: a straight path from [0, 0, 1] to [0, 0, -1] goes through zero
        // although neither key is zero.
        for (const LightTracks& light : animation.lights)
            if (light.direction && light.direction->Vector(frame).Length() == 0)
                where.Fail(atFrame + "light " + std::to_string(light.light) +
                           "'s direction is zero; expected a direction");
    }
}

}  // namespace

// The scene must already hold its planet, camera, lights and atmosphere, because the tracks are
// checked against them.
Animation ReadAnimation(const json& section, const SceneLocation& where, const Scene& scene) {
    ExpectFields(section, where, {"frames", "fps", "camera", "lights", "atmosphere"});
    Animation animation;
    readFrames(section, where, animation);
    if (const json* camera = OptionalField(section, "camera"))
        readCameraTracks(*camera, where.Field("camera"), animation.camera);
    if (const json* lights = OptionalField(section, "lights")) {
        const SceneLocation at = where.Field("lights");
        if (!lights->is_array()) at.Fail("expected an array of light tracks [ { \"light\": 0, ... }, ... ]");
        for (std::size_t i = 0; i < lights->size(); ++i)
            animation.lights.push_back(readLightTracks((*lights)[i], at.Item(i), scene));
    }
    if (const json* atmosphere = OptionalField(section, "atmosphere")) {
        if (!scene.atmosphere) where.Field("atmosphere").Fail("the scene has no atmosphere to animate");
        readAtmosphereTracks(*atmosphere, where.Field("atmosphere"), animation);
    }
    // The frame checks evaluate the camera through scene.animation, and the caller's scene is
    // const and does not have it yet. The animation is tried in a copy and returned once each
    // frame has passed.
    Scene animated = scene;
    animated.animation = animation;
    checkFrames(animated, where);
    return animation;
}
