#include "refhost/animation/Keyframes.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Kept between the two keys, which rounding alone could leave by a hair (past a parameter's range).
KeyValue mix(const KeyValue& a, const KeyValue& b, double s) {
    KeyValue r{};
    for (std::size_t c = 0; c < r.size(); ++c)
        r[c] = std::clamp(a[c] + (b[c] - a[c]) * s, std::min(a[c], b[c]), std::max(a[c], b[c]));
    return r;
}

// 3s^2 - 2s^3: leaves and reaches each key at rest.
double ease(double s) { return s * s * (3 - 2 * s); }

}  // namespace

Track::Track(std::vector<Key> keys_, int width, Interpolation interpolation, TrackKind kind)
    : keys(std::move(keys_)), width(width), interpolation(interpolation), kind(kind) {
    if (keys.empty()) throw std::invalid_argument("a track needs at least one key");
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
}

KeyValue Track::At(double frame) const {
    if (frame <= keys.front().frame) return keys.front().value;
    if (frame >= keys.back().frame) return keys.back().value;
    auto after = std::upper_bound(keys.begin(), keys.end(), frame, [](double f, const Key& k) { return f < k.frame; });
    const std::size_t segment = static_cast<std::size_t>(after - keys.begin()) - 1;
    const double s = (frame - keys[segment].frame) / (keys[segment + 1].frame - keys[segment].frame);
    if (interpolation == Interpolation::Linear) return linear(segment, s);
    return kind == TrackKind::Path ? spline(segment, s) : eased(segment, s);
}

Vec3d Track::Vector(double frame) const {
    KeyValue v = At(frame);
    return Vec3d(v[0], v[1], v[2]);
}

Color Track::Colour(double frame) const {
    KeyValue v = At(frame);
    return width == 1 ? Color(v[0]) : Color(v[0], v[1], v[2]);
}

KeyValue Track::linear(std::size_t segment, double s) const {
    return mix(keys[segment].value, keys[segment + 1].value, s);
}

KeyValue Track::eased(std::size_t segment, double s) const {
    return mix(keys[segment].value, keys[segment + 1].value, ease(s));
}

// The tangent at a key: the chord between its neighbours over their frame distance (one-sided at
// the ends), so that keys spaced unevenly in time still give an even speed through each key.
KeyValue Track::tangent(std::size_t key) const {
    const std::size_t before = key == 0 ? key : key - 1;
    const std::size_t after = key + 1 == keys.size() ? key : key + 1;
    KeyValue t{};
    const double span = keys[after].frame - keys[before].frame;
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = (keys[after].value[c] - keys[before].value[c]) / span;
    return t;
}

// Cubic Hermite segment with Catmull-Rom tangents: it passes through every key.
KeyValue Track::spline(std::size_t segment, double s) const {
    const KeyValue& p0 = keys[segment].value;
    const KeyValue& p1 = keys[segment + 1].value;
    const KeyValue m0 = tangent(segment);
    const KeyValue m1 = tangent(segment + 1);
    const double h = keys[segment + 1].frame - keys[segment].frame;
    const double s2 = s * s, s3 = s2 * s;
    const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    KeyValue r{};
    for (std::size_t c = 0; c < r.size(); ++c) r[c] = h00 * p0[c] + h10 * h * m0[c] + h01 * p1[c] + h11 * h * m1[c];
    return r;
}
