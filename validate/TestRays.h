#pragma once
// The ray segments checks send, in five families: random ones from above the ground, rays to
// infinity, rays of zero length, rays grazing a surface (tangent to a sphere about the planet's
// centre), and rays starting inside a layer.
#include <random>
#include <vector>

#include "root/SubAtmos.h"

// The end the root gives a ray to infinity.
constexpr double kRayToInfinity = 5e49;

struct TestRay {
    RayQuery query;
    const char* kind;    // "a random ray", for messages
    const char* family;  // "random", "to-infinity", "zero-length", "grazing" or "from-inside"
};

// The family names, in the order the checks of single families run.
extern const char* const kRayFamilies[5];

class RayMaker {
public:
    RayMaker(std::uint64_t seed, double planetRadius);

    // Segments from eyes between 1 km and 20 km up, half of them looking down, a third to infinity.
    std::vector<TestRay> Random(int count);
    std::vector<TestRay> ZeroLength(int count);
    std::vector<TestRay> ToInfinity(int count);
    // Rays starting at the given points (inside a layer), in random directions.
    std::vector<TestRay> StartingAt(const std::vector<Vec3d>& points);
    // Rays starting at random altitudes around the ground, from 200 m below to 1 km above.
    std::vector<TestRay> StartingLow(int count);
    // Rays tangent to spheres of the given radii (random altitudes where none is given), half of
    // them starting where they touch, the others touching inside the segment; a third of them run
    // on to infinity.
    std::vector<TestRay> Grazing(int count, const std::vector<double>& radii);

private:
    double uniform(double lo, double hi);
    Vec3d randomDirection();
    Vec3d pointAtAltitude(double altitude);
    RayQuery query(const Vec3d& origin, const Vec3d& direction, double end);

    std::mt19937_64 rng;
    double radius;
};
