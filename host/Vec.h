/*
 * Gives positions and directions value arithmetic, nearly all of it on the three-component type.
 * The free arithmetic operators apply a compound assignment to a by-value copy and return it. The
 * caller's vectors therefore stay unchanged.
 */
#pragma once
// Vector value types of the host's utility library. Distances are in metres; the planet centre is
// the origin.
#include <cmath>

struct Vec2d {
    double x = 0, y = 0;
    Vec2d() = default;
    Vec2d(double x_, double y_) : x(x_), y(y_) {}
};

struct Vec3d {
    double x = 0, y = 0, z = 0;
    Vec3d() = default;
    Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    // Spares the square root where a squared limit will do: (3, 4, 0) gives 25 here and 5 from
    // Length().
    double Length2() const { return x * x + y * y + z * z; }
    double Length() const { return std::sqrt(Length2()); }

    Vec3d operator-() const { return {-x, -y, -z}; }
    Vec3d& operator+=(const Vec3d& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3d& operator-=(const Vec3d& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vec3d& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // The divisor is not checked: dividing a zero vector by its own length gives NaN components.
    Vec3d& operator/=(double s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
};

inline Vec3d operator+(Vec3d a, const Vec3d& b) { return a += b; }
inline Vec3d operator-(Vec3d a, const Vec3d& b) { return a -= b; }
inline Vec3d operator*(Vec3d a, double s) { return a *= s; }
inline Vec3d operator*(double s, Vec3d a) { return a *= s; }
inline Vec3d operator/(Vec3d a, double s) { return a /= s; }
// Exact comparison; the ray stepping relies on it to notice a step too small to move the point.
inline bool operator==(const Vec3d& a, const Vec3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const Vec3d& a, const Vec3d& b) { return !(a == b); }

inline double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Operand order matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping them flips the
// sign.
inline Vec3d Cross(const Vec3d& a, const Vec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Vec4d {
    double x = 0, y = 0, z = 0, w = 0;
    Vec4d() = default;
    Vec4d(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

    double Length2() const { return x * x + y * y + z * z + w * w; }
};
