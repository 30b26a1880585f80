/*
 * Turns one seeded 64-bit generator into labelled ray segments about a planet centred on the
 * origin. Each public builder picks origins, directions and ends, hands them to one shared step
 * that fills in the query, and tags the result with a kind and a family. All draws come from the
 * same generator, so the rays depend on the seed and on which builders ran earlier and with what
 * counts. Adding or reordering a draw changes the rays that follow it, even under the same seed.
 */
#include "validate/TestRays.h"

#include <cmath>

namespace {
constexpr double kFootprintBase = 0.001;  // what the root gives a primary ray
constexpr double kFootprintSlope = 0.0001;
constexpr double kFootprintMaxDistance = 20000;
// Eyes stay within this angle of the planet's pole, where the test host's lamp stands.
constexpr double kRegionAngle = 0.02;
}  // namespace

const char* const kRayFamilies[5] = {"zero-length", "to-infinity", "from-inside", "grazing", "random"};

RayMaker::RayMaker(std::uint64_t seed, double planetRadius) : rng(seed), radius(planetRadius) {}

// The shift keeps the top 53 bits, as many as a double holds exactly, so u lies in [0, 1). A raw
// draw of 2^63 becomes 2^52, which gives u = 0.5 and the middle of the range.
double RayMaker::uniform(double lo, double hi) {
    const double u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * u;
}

// Points of the cube outside the unit ball are thrown away, since normalising them too would
// favour the cube's corners. About half the draws pass (pi/6), so the number of generator steps
// per direction varies. Very short vectors are redrawn because dividing by them would magnify
// rounding.
Vec3d RayMaker::randomDirection() {
    for (;;) {
        const Vec3d v(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        const double length = v.Length();
        if (length > 1e-3 && length <= 1) return v / length;
    }
}

Vec3d RayMaker::pointAtAltitude(double altitude) {
    const double a = uniform(0, kRegionAngle), b = uniform(0, 2 * M_PI);
    const Vec3d up(std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a));
    return up * (radius + altitude);
}

// Rays from all builders differ only in origin, direction and end: they start at 0, share one
// footprint and are never light rays.
RayQuery RayMaker::query(const Vec3d& origin, const Vec3d& direction, double end) {
    RayQuery q;
    q.origin = origin;
    q.direction = direction;
    q.start = 0;
    q.end = end;
    q.footprintBase = kFootprintBase;
    q.footprintSlope = kFootprintSlope;
    q.footprintMaxDistance = kFootprintMaxDistance;
    q.isLightRay = false;
    return q;
}

std::vector<TestRay> RayMaker::Random(int count) {
    std::vector<TestRay> rays;
    for (int i = 0; i < count; ++i) {
        const Vec3d origin = pointAtAltitude(uniform(1000, 20000));
        Vec3d direction = randomDirection();
        const Vec3d up = origin / origin.Length();
        // Taking away twice the upward part mirrors the direction in the horizontal plane and
        // keeps its length: with up (0, 0, 1), (0.6, 0, 0.8) becomes (0.6, 0, -0.8). Rays of odd
        // index keep whatever they drew.
        if (i % 2 == 0 && Dot(direction, up) > 0) direction = direction - up * (2 * Dot(direction, up));
        // Drawing the logarithm gives short and long rays equal weight: half the finite ends fall
        // below about 1414, where a plain uniform draw would put 95 percent above 10000.
        const double end = i % 3 == 0 ? kRayToInfinity : std::exp(uniform(std::log(10.0), std::log(2e5)));
        rays.push_back({query(origin, direction, end), "a random ray", "random"});
    }
    return rays;
}

std::vector<TestRay> RayMaker::ZeroLength(int count) {
    std::vector<TestRay> rays;
    rays.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rays.push_back({query(pointAtAltitude(uniform(1000, 20000)), randomDirection(), 0),
                        "a ray of zero length (end 0)", "zero-length"});
    return rays;
}

std::vector<TestRay> RayMaker::ToInfinity(int count) {
    std::vector<TestRay> rays;
    rays.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Vec3d origin = pointAtAltitude(uniform(1000, 20000));
        // The horizon case turns up by a quarter in the x-z plane; its dot product with up is up.z
        // * up.x - up.x * up.z = 0. The divisor cannot vanish, as up stays within 0.02 radians of
        // the z axis.
        const Vec3d up = origin / origin.Length();
        // Straight down, straight up, grazing the horizon, and random.
        const Vec3d direction = i % 4 == 0   ? -up
                                : i % 4 == 1 ? up
                                : i % 4 == 2 ? Vec3d(up.z, 0, -up.x) / std::hypot(up.z, up.x)
                                             : randomDirection();
        rays.push_back({query(origin, direction, kRayToInfinity), "a ray to infinity (end 5e49)", "to-infinity"});
    }
    return rays;
}

std::vector<TestRay> RayMaker::StartingAt(const std::vector<Vec3d>& points) {
    std::vector<TestRay> rays;
    rays.reserve(points.size());
    for (const Vec3d& p : points)
        rays.push_back({query(p, randomDirection(), std::exp(uniform(std::log(10.0), std::log(1e5)))),
                        "a ray starting inside the layer (beyond one of its surfaces)", "from-inside"});
    return rays;
}

std::vector<TestRay> RayMaker::StartingLow(int count) {
    std::vector<TestRay> rays;
    rays.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rays.push_back({query(pointAtAltitude(uniform(-200, 1000)), randomDirection(),
                              i % 3 == 0 ? kRayToInfinity : std::exp(uniform(std::log(10.0), std::log(1e5)))),
                        "a ray starting low, possibly inside the layer", "from-inside"});
    return rays;
}

std::vector<TestRay> RayMaker::Grazing(int count, const std::vector<double>& radii) {
    std::vector<TestRay> rays;
    rays.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Given radii are used in turn: three radii and seven rays take them as 0, 1, 2, 0, 1, 2,
        // 0.
        const double r =
            radii.empty() ? radius + uniform(-200, 20000) : radii[static_cast<std::size_t>(i) % radii.size()];
        const Vec3d touch = pointAtAltitude(r - radius);
        const Vec3d up = touch / touch.Length();
        Vec3d across = randomDirection();
        // With the upward part removed, the touching point is where the ray's line comes closest
        // to the planet's centre. The projection shortens the vector, so it is normalised again.
        across = across - up * Dot(across, up);
        const Vec3d direction = across / across.Length();
        // The start is moved back by 0.2 to 0.8 of this length, which keeps the touching point
        // inside the segment: a length of 10000 and a factor of 0.3 leave 3000 before it and 7000
        // after.
        const double length = std::exp(uniform(std::log(1000.0), std::log(2e5)));
        // Every other ray starts where it touches: on the surface, along it.
        const Vec3d origin = i % 2 == 0 ? touch : touch - direction * (length * uniform(0.2, 0.8));
        rays.push_back({query(origin, direction, i % 3 == 0 ? kRayToInfinity : length),
                        "a ray grazing a surface (tangent to it inside the segment)", "grazing"});
    }
    return rays;
}
