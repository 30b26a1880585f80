// Tiny scenes of the root with a "Surface" layer, rendered end to end by vq_render through the
// loaded module: where "Shape" is negative there is a surface, lit by the sun on its sunward side
// (Lambert: diffuse x cosine of incidence) and dark where another surface shadows it.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"

namespace {

constexpr double kRadius = 6371000;
constexpr double kPi = 3.14159265358979323846;

struct V {
    double x, y, z;
    V operator+(const V& o) const { return {x + o.x, y + o.y, z + o.z}; }
    V operator-(const V& o) const { return {x - o.x, y - o.y, z - o.z}; }
    V operator*(double s) const { return {x * s, y * s, z * s}; }
};
double dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V unit(const V& v) { return v * (1 / std::sqrt(dot(v, v))); }
std::string json(const V& v) {
    char text[128];
    std::snprintf(text, sizeof text, "[%.6f, %.6f, %.6f]", v.x, v.y, v.z);
    return text;
}

// Near distance along unit d from o to the sphere (c, r), or -1.
double hitSphere(const V& o, const V& d, const V& c, double r) {
    V oc = o - c;
    double b = dot(oc, d), disc = b * b - dot(oc, oc) + r * r;
    if (disc < 0) return -1;
    double t = -b - std::sqrt(disc);
    return t > 0 ? t : -1;
}

// The pinhole camera of the scene format: rays through pixel centres, up the local vertical.
struct Pinhole {
    V eye, forward, right, up;
    double half;
    int size;
    Pinhole(const V& eye, const V& lookAt, double fovDegrees, int size) : eye(eye), size(size) {
        forward = unit(lookAt - eye);
        right = unit(cross(forward, eye));
        up = cross(right, forward);
        half = std::tan(fovDegrees * kPi / 360);
    }
    V ray(int column, int row) const {
        double sx = (2.0 * (column + 0.5) / size - 1) * half, sy = (1 - 2.0 * (row + 0.5) / size) * half;
        return unit(forward + right * sx + up * sy);
    }
};

std::string surfaceScene(const V& eye, const V& lookAt, double fov, int size, const V& sun, const std::string& shape,
                         bool tracedShadows) {
    return R"j({
  "planet": {"radius": 6371000, "ground": 0},
  "background": 0,
  "camera": {"eye": )j" +
           json(eye) + R"j(, "lookAt": )j" + json(lookAt) + R"j(, "fieldOfView": )j" + std::to_string(fov) +
           R"j(, "width": )j" + std::to_string(size) + R"j(, "height": )j" + std::to_string(size) + R"j(},
  "lights": [{"type": "sun", "direction": )j" +
           json(sun) + R"j(, "colour": 1}],
  "atmosphere": {
    "type": "Volumetrics",
    "parameters": {"Traced shadows": )j" +
           (tracedShadows ? "true" : "false") + R"j(, "Ambient": 0},
    "subAtmospheres": [{"type": "Surface", "parameters": {
      "Lower altitude": 0, "Higher altitude": 1000, "Shape": ")j" +
           shape + R"j(", "Diffuse": 1, "Adaptive": false}}]
  }
})j";
}

// A ball of radius 50 floating 300 m up, seen from 500 m to the side, the sun from +x.
struct BallScene {
    V centre{0, 0, kRadius + 300};
    double radius = 50;
    V eye{0, -500, kRadius + 300};
    V sun = unit(V{1, 0, 0.2});
    int size = 21;
    double fov = 20;
    std::string shape = "sqrt(x^2 + y^2 + (z - 6371300)^2) - 50";
    std::string text() const { return surfaceScene(eye, centre, fov, size, sun, shape, true); }
};

TEST(SurfacePhysics, SurfaceWhereShapeIsNegativeLitByTheCosineTowardsTheSun) {
    BallScene ball;
    HostSandbox box;
    FloatImage image = box.RenderImage(ball.text());
    ASSERT_EQ(image.width, ball.size);
    Pinhole camera(ball.eye, ball.centre, ball.fov, ball.size);
    int inside = 0;
    double sunward = 0, away = 0;
    for (int row = 0; row < ball.size; ++row) {
        for (int column = 0; column < ball.size; ++column) {
            V d = camera.ray(column, row);
            V toCentre = ball.centre - ball.eye;
            double miss = std::sqrt(dot(toCentre, toCentre) - dot(toCentre, d) * dot(toCentre, d));
            const Color& seen = image.At(column, row);
            if (miss > ball.radius + 3) {
                EXPECT_EQ(seen, Color(0, 0, 0)) << column << "," << row;  // free space: the black behind
                continue;
            }
            if (miss > ball.radius - 3) continue;  // the silhouette's pixels
            ++inside;
            V hit = ball.eye + d * hitSphere(ball.eye, d, ball.centre, ball.radius);
            V normal = unit(hit - ball.centre);
            double expected = std::max(0.0, dot(normal, ball.sun));
            EXPECT_NEAR(seen.red, expected, 0.01) << column << "," << row;
            EXPECT_NEAR(seen.green, expected, 0.01);
            (column > ball.size / 2 ? sunward : away) += seen.red;
        }
    }
    EXPECT_GT(inside, 60);
    EXPECT_GT(sunward, 2 * away);  // the +x half faces the sun
}

// A floor at 100 m and the ball above it; the sun from above and a little to the side.
struct ShadowScene {
    V centre{0, 0, kRadius + 300};
    V sun = unit(V{0.3, 0, 1});
    double floorRadius = kRadius + 100;
    std::string shape = "min(altitude - 100, sqrt(x^2 + y^2 + (z - 6371300)^2) - 50)";
    // Where the ball's shadow falls: from the centre along the light down to the floor.
    V shadowCentre() const {
        V down = sun * -1;
        V o = centre;
        double b = dot(o, down), disc = b * b - dot(o, o) + floorRadius * floorRadius;
        return o + down * (-b - std::sqrt(disc));
    }
    std::string lookingAt(const V& target, bool traced) const {
        V eye{target.x, target.y - 400, kRadius + 350};
        return surfaceScene(eye, target, 10, 5, sun, shape, traced);
    }
};

TEST(SurfacePhysics, ShadowedPointsAreDarker) {
    ShadowScene s;
    const V shadowed = s.shadowCentre();
    const V lit = shadowed + V{-400, 0, 0};  // well outside the shadow, same floor
    const double cosine = dot(unit(V{0, 0, 1}), s.sun);
    struct Case {
        V target;
        bool traced;
        double expected;
        const char* what;
    };
    const Case cases[] = {
        {lit, true, cosine, "lit floor"},
        {shadowed, true, 0, "floor in the ball's shadow"},
        {shadowed, false, cosine, "same point, traced shadows off"},
    };
    for (const Case& c : cases) {
        HostSandbox box;
        FloatImage image = box.RenderImage(s.lookingAt(c.target, c.traced));
        ASSERT_FALSE(image.Empty()) << c.what;
        EXPECT_NEAR(image.At(2, 2).red, c.expected, 0.01) << c.what;
    }
}

TEST(SurfacePhysics, PreviewThenRenderShowsTheSameSurface) {
    BallScene ball;
    HostSandbox box;
    box.Write("scene.json", ball.text());
    HostRun run = box.Render("scene.json", "render.pfm", {"--preview", "preview.pfm"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("preview preview.pfm"), std::string::npos) << run.out;
    EXPECT_LT(run.out.find("preview preview.pfm"), run.out.find("render render.pfm"));  // preview first
    FloatImage preview = ReadPfm(box.Path("preview.pfm"));
    FloatImage final = ReadPfm(box.Path("render.pfm"));
    ASSERT_FALSE(preview.Empty());
    ASSERT_FALSE(final.Empty());
    // The preview traces the same rays (same field of view) through SkyColors, from black.
    const int mid = ball.size / 2;
    EXPECT_GT(final.At(mid + 3, mid).red, 0.3);
    EXPECT_NEAR(preview.At(mid + 3, mid).red, final.At(mid + 3, mid).red, 0.02);
    EXPECT_EQ(preview.At(0, 0), Color(0, 0, 0));
}

}  // namespace
