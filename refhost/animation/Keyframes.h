#pragma once
// A keyframed value: keys at frames, and the value between them, linear or smooth. Values are
// one (a number) or three components (a vector or a colour); frames before the first key and
// after the last hold that key's value.
#include <array>
#include <vector>

#include "host/Color.h"
#include "host/Vec.h"

enum class Interpolation {
    Linear,
    // Positions and directions: a Catmull-Rom spline through the keys. Numbers and colours: an
    // ease in and out between neighbouring keys, which never leaves the keys' range (a parameter
    // stays inside its range, a colour never goes negative).
    Smooth
};

// Whether smooth interpolation takes the spline (points in space) or the ease (everything else).
enum class TrackKind { Path, Value };

using KeyValue = std::array<double, 3>;

struct Key {
    double frame;
    KeyValue value;
};

class Track {
public:
    // keys in any order with distinct frames (at least one); width 1 or 3.
    Track(std::vector<Key> keys, int width, Interpolation interpolation, TrackKind kind);

    KeyValue At(double frame) const;
    double Number(double frame) const { return At(frame)[0]; }
    Vec3d Vector(double frame) const;
    Color Colour(double frame) const;
    int Width() const { return width; }
    const std::vector<Key>& Keys() const { return keys; }

private:
    KeyValue linear(std::size_t segment, double s) const;
    KeyValue eased(std::size_t segment, double s) const;
    KeyValue spline(std::size_t segment, double s) const;
    KeyValue tangent(std::size_t key) const;  // per frame

    std::vector<Key> keys;  // sorted by frame
    int width;
    Interpolation interpolation;
    TrackKind kind;
};
